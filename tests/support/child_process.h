#pragma once
// Child processes for tests: an argument list (never a shell line), the environment, a working
// folder, a time limit and each standard stream wired as the test needs. RunProcess() starts a program
// and waits for its end; Child keeps one running in the background to talk to.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace castorel::testing {

// Where one standard stream of the child goes.
struct Stream {
  enum class Kind {
    kPipe,     // stdin: fed from ChildOptions::input; stdout, stderr: captured
    kInherit,  // the test's own
    kNull,     // /dev/null
    kClosed,   // no descriptor at all
    kFile,     // a file, created or truncated (stdin: read from it)
    kAppend,   // a file, appended to
    kStdout,   // stderr only: wherever stdout goes, in the order written
  };
  Kind kind = Kind::kPipe;
  std::filesystem::path file;

  static Stream Pipe() { return {}; }
  static Stream Inherit() { return {Kind::kInherit, {}}; }
  static Stream Null() { return {Kind::kNull, {}}; }
  static Stream Closed() { return {Kind::kClosed, {}}; }
  static Stream ToFile(std::filesystem::path path) { return {Kind::kFile, std::move(path)}; }
  static Stream AppendTo(std::filesystem::path path) { return {Kind::kAppend, std::move(path)}; }
  static Stream WithStdout() { return {Kind::kStdout, {}}; }
};

// A pseudo-terminal as the child's controlling terminal, of this size.
struct TerminalSize {
  unsigned short columns = 80;
  unsigned short rows = 40;
};

struct ChildOptions {
  std::map<std::string, std::string> environment{};  // set on top of the test's own
  std::vector<std::string> unset{};                  // removed from it
  std::filesystem::path folder{};                    // working folder; empty: the test's
  Stream in = Stream::Pipe();
  std::string input{};  // what a piped stdin reads before its end (empty: the end at once)
  Stream out = Stream::Pipe();
  Stream err = Stream::Pipe();
  // With a terminal, every stream left as a pipe is the terminal instead, and `out` of the
  // result holds everything the terminal received.
  std::optional<TerminalSize> terminal{};
};

struct ChildResult {
  bool started = false;
  std::string startError;  // why it did not start
  bool timedOut = false;   // killed at the time limit
  int exitCode = -1;       // -1 unless it exited by itself
  int signal = 0;          // the signal that ended it, 0 if none did
  std::string out;
  std::string err;
  std::chrono::duration<double> elapsed{};  // from the start to the end of the process
  rusage usage{};                           // of the child, once ended
};

// A running child. Output on pipes (or the terminal) is read while any member waits; the
// destructor kills a child still running and reaps it.
class Child {
 public:
  // argv[0] without a slash is looked up on PATH. A child that cannot start is reported by
  // Result(), never by an exception.
  explicit Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return m_pid; }
  bool Running();
  void Signal(int signal) const;
  // Reads output until `condition` holds; false when the limit passes or the child has ended
  // and closed its output first.
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);
  // Waits for the end and the rest of the output; kills the child with SIGKILL at the limit.
  const ChildResult& Wait(std::chrono::milliseconds limit);

  // Everything read so far, and once ended the whole outcome.
  const std::string& Out() const { return m_result.out; }
  const std::string& Err() const { return m_result.err; }
  const ChildResult& Result() const { return m_result; }

 private:
  // One round of waiting: reads what has arrived, feeds stdin and reaps an ended child.
  void Pump(std::chrono::steady_clock::time_point deadline);
  bool OutputOpen() const { return m_outFd >= 0 || m_errFd >= 0; }
  void Reap(bool block);
  void CloseAll();

  pid_t m_pid = -1;
  int m_pidFd = -1;
  int m_inFd = -1;
  int m_outFd = -1;
  int m_errFd = -1;
  std::string m_input;
  std::size_t m_inputSent = 0;
  bool m_ended = false;
  std::chrono::steady_clock::time_point m_start;
  ChildResult m_result;
};

// Starts `argv`, waits for its end within `limit` and returns what happened.
ChildResult RunProcess(const std::vector<std::string>& argv, const ChildOptions& options = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

// The program's path as the shell would find it on PATH.
std::optional<std::filesystem::path> FindProgram(const std::string& name);

}  // namespace castorel::testing
