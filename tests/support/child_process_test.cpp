// The child-process helper against small shell programs: what each stream receives, how a
// child ends, and that nothing it starts outlives its handle.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace castorel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test a folder of its own under the system's temporary directory and removes it with
// its contents afterwards.
class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "castorel-child-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable string, and the pattern
    // is the folder's path only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path m_dir;
};

// The whole script travels as one argument after -c, so spaces and quotes in it reach sh
// untouched.
std::vector<std::string> Shell(const std::string& script) { return {"sh", "-c", script}; }

// Runs a table of small programs through RunProcess and compares the full outcome of each. The two
// variables are set in the test's own process first, because the child can only keep or lose what
// it would inherit.
TEST_F(ChildProcessTest, StreamsEnvironmentFolderAndEndings) {
  ::setenv("CASTOREL_CHILD_KEPT", "kept", 1);
  ::setenv("CASTOREL_CHILD_GONE", "gone", 1);
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    ChildOptions options;
    std::string out, err;
    int exitCode;
    int signal;
  };
  // An exit code and a signal exclude each other: a child that exits has signal 0, and the one
  // that sends itself SIGTERM has exit code -1 and never reaches its last echo.
  const Case cases[] = {
      {"stdout and stderr apart", Shell("echo out; echo err >&2; exit 3"), {}, "out\n", "err\n", 3, 0},
      {"stderr into stdout in order",
       Shell("echo a; echo b >&2; echo c"),
       {.err = Stream::WithStdout()},
       "a\nb\nc\n",
       "",
       0,
       0},
      {"environment set, kept and removed",
       Shell("echo $CASTOREL_CHILD_SET-$CASTOREL_CHILD_KEPT-${CASTOREL_CHILD_GONE-none}"),
       {.environment = {{"CASTOREL_CHILD_SET", "set"}}, .unset = {"CASTOREL_CHILD_GONE"}},
       "set-kept-none\n",
       "",
       0,
       0},
      {"working folder", {"pwd"}, {.folder = m_dir}, m_dir.string() + "\n", "", 0, 0},
      {"stdin data", {"cat"}, {.input = "line 1\nline 2"}, "line 1\nline 2", "", 0, 0},
      {"stdin at its end by default", {"cat"}, {}, "", "", 0, 0},
      {"stdin closed", Shell("cat 2>/dev/null || echo no stdin >&2"), {.in = Stream::Closed()}, "", "no stdin\n", 0, 0},
      {"stdout closed",
       Shell("if [ -e /proc/self/fd/1 ]; then echo open >&2; else echo closed >&2; fi"),
       {.out = Stream::Closed()},
       "",
       "closed\n",
       0,
       0},
      {"stderr to nothing", Shell("echo lost >&2; echo kept"), {.err = Stream::Null()}, "kept\n", "", 0, 0},
      {"ended by a signal", Shell("echo before; kill -TERM $$; echo after"), {}, "before\n", "", -1, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The limit turns a child that hangs, such as a cat whose stdin never ends, into a failed
    // case.
    const ChildResult result = RunProcess(c.argv, c.options, 10s);
    EXPECT_TRUE(result.started) << result.startError;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.signal, c.signal);
  }
  ::unsetenv("CASTOREL_CHILD_KEPT");
  ::unsetenv("CASTOREL_CHILD_GONE");
}

TEST_F(ChildProcessTest, TheTimeLimitKillsAndSaysSo) {
  // With exec, sleep takes the shell's place and its pid, so the kill hits the process that holds
  // the output pipe. Otherwise sleep could outlive the shell and keep that pipe open.
  const ChildResult result = RunProcess(Shell("echo started; exec sleep 30"), {}, 300ms);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(result.out, "started\n") << "what came before the kill is kept";
  EXPECT_GE(result.elapsed, 300ms);
  // Far below the 30 s sleep, so the kill and not the program's own end must have stopped it.
  EXPECT_LT(result.elapsed, 5s);
}

TEST_F(ChildProcessTest, OutputToFilesTruncatedOrAppended) {
  const fs::path log = m_dir / "log.txt";
  std::ofstream(log) << "old\n";
  // Both streams open the same file, and append mode puts each write at its current end, so
  // neither overwrites the other or the old line.
  RunProcess(Shell("echo one; echo two >&2"), {.out = Stream::AppendTo(log), .err = Stream::AppendTo(log)});
  EXPECT_EQ(ReadText(log), "old\none\ntwo\n");
  RunProcess({"echo", "fresh"}, {.out = Stream::ToFile(log)});
  EXPECT_EQ(ReadText(log), "fresh\n");
  // The same ToFile on stdin must read the file. Had it been truncated as for stdout, cat would
  // print nothing.
  const ChildResult fed = RunProcess({"cat"}, {.in = Stream::ToFile(log)});
  EXPECT_EQ(fed.out, "fresh\n");
}

// The three programs fail in different ways: a path that does not exist, a bare name that PATH
// does not resolve, and a folder, which exists but cannot be executed.
TEST_F(ChildProcessTest, AProgramThatCannotStartIsReportedNotThrown) {
  for (const std::string& program :
       {std::string("/nonexistent/program"), std::string("castorel-no-such-program"), m_dir.string()}) {
    SCOPED_TRACE(program);
    const ChildResult result = RunProcess({program});
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.startError.find(program), std::string::npos) << result.startError;
  }
  // Here the program is fine and only the working folder is missing, so the error is checked for
  // the system's reason.
  const ChildResult noFolder = RunProcess({"true"}, {.folder = m_dir / "missing"});
  EXPECT_FALSE(noFolder.started);
  EXPECT_NE(noFolder.startError.find("No such file"), std::string::npos) << noFolder.startError;
}

TEST_F(ChildProcessTest, ATerminalOfTheGivenSizeIsTheControllingTerminal) {
  const fs::path out = m_dir / "out.txt";
  // Only stdout is redirected, so stdin and stderr are the terminal. stty prints rows before
  // columns, hence "7 33" for 33 columns and 7 rows. The last command makes the exit code 0 only
  // if tty also finds a terminal on stdin.
  const ChildResult result = RunProcess(
      Shell("stty size; [ -t 0 ] && echo stdin; echo stdout-to-file; echo err >&2; tty >/dev/null && exec true"),
      {.out = Stream::ToFile(out), .terminal = TerminalSize{33, 7}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(ReadText(out), "7 33\nstdin\nstdout-to-file\n");
  // The rest went to the terminal, which turns each newline into CR LF.
  EXPECT_EQ(result.out, "err\r\n");
  // Opening /dev/tty works only for a process with a controlling terminal, which a terminal on
  // stdin alone would not prove.
  const ChildResult own = RunProcess(Shell("echo hello > /dev/tty"), {.terminal = TerminalSize{}});
  EXPECT_EQ(own.out, "hello\r\n");
  EXPECT_EQ(own.exitCode, 0);
}

TEST_F(ChildProcessTest, ABackgroundChildIsWatchedSignalledAndReaped) {
  pid_t pid = -1;
  {
    // The trap is set before "ready" is printed, so a signal sent after that line cannot arrive
    // too early. The shell runs a trap once its foreground command ends, so the short sleeps keep
    // the answer quick.
    Child child(Shell("trap 'echo got TERM; exit 5' TERM; echo ready >&2; while :; do sleep 0.05; done"));
    pid = child.Pid();
    ASSERT_TRUE(child.WaitFor([&] { return child.Err() == "ready\n"; }, 10s)) << child.Err();
    EXPECT_TRUE(child.Running());
    child.Signal(SIGTERM);
    const ChildResult& result = child.Wait(10s);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(result.out, "got TERM\n");
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(child.WaitFor([] { return false; }, 10s)) << "an ended child is never waited for";
  }
  // Signal 0 only asks whether the pid exists. An ended but unreaped child would still be found,
  // so a failure here shows it was reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "reaped";

  {
    // No Wait or Signal follows, which leaves the destructor alone to end the 30 s sleep.
    Child forgotten({"sleep", "30"});
    pid = forgotten.Pid();
    ASSERT_TRUE(forgotten.Running());
  }
  EXPECT_NE(::kill(pid, 0), 0) << "killed and reaped when its handle goes";
}

}  // namespace
}  // namespace castorel::testing
