// A history whose file system stops answering: the run's result and exit code come within the
// limit, a caller capturing the output is not held, the warning says what happened, and the
// record arrives once the file system answers again. Once with a helper told to stall, once
// with a frozen file system where this machine allows one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/support/sim_process.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::CliRun;
using testing::RunCastorel;
using testing::SimProcess;
using testing::WriteFileBytes;
using namespace std::chrono_literals;

// Well under the stall and the freeze, well over the tool's own limit of 5 s.
constexpr double kHeldAtMostSeconds = 9.0;
constexpr char kWarning[] =
    "was not written within 5 s: its file system does not answer; the record will be added if it recovers";

std::size_t LinesIn(const fs::path& file) {
  std::ifstream in(file);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) lines += !line.empty();
  return lines;
}

bool WaitForLines(const fs::path& file, std::size_t lines, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (LinesIn(file) < lines) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

class CliHistoryStall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sim.Start("sam7s256")) << m_sim.Error();
    m_image = m_sim.Folder() / "VI640_2_0_0.bin";
    WriteFileBytes(m_image, testing::SteppedBytes(3000, 5, 9));
    SetState(m_sim.Folder() / "state");
  }
  void SetState(const fs::path& state) {
    m_state = state;
    m_env.environment["XDG_STATE_HOME"] = state.string();
  }
  fs::path History() const { return m_state / "castorel" / "history.jsonl"; }

  // The tool as `x=$(castorel ...)` runs it: the shell waits for the end of the output, not
  // only for the tool. Its output is the tool's exit code, a line break, then what it printed.
  CliRun Captured(const std::vector<std::string>& arguments, const ChildOptions& options) const {
    std::vector<std::string> argv{"bash", "-c", R"(x=$("$@" 2>&1); printf '%s\n%s' "$?" "$x")", "bash"};
    const std::vector<std::string> tool = testing::Castorel(arguments);
    argv.insert(argv.end(), tool.begin(), tool.end());
    return testing::RunProcess(argv, options, 60s);
  }
  std::vector<std::string> Flash(const fs::path& image) const {
    return {"flash", "--port", m_sim.Link().string(), "--model", "VI640", "--image", image.string()};
  }

  SimProcess m_sim{CASTOREL_SIM_PATH};
  fs::path m_image;
  fs::path m_state;
  ChildOptions m_env;
};

TEST_F(CliHistoryStall, AHistoryThatDoesNotAnswerHoldsNobodyAndTheRecordFollows) {
  ChildOptions stalled = m_env;
  stalled.environment["CASTOREL_TEST_HISTORY_STALL_S"] = "12";

  const CliRun piped = Captured(Flash(m_image), stalled);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out.rfind("0\n", 0), 0u) << piped.out;
  EXPECT_NE(piped.out.find("Firmware written and device reset."), std::string::npos) << piped.out;
  EXPECT_NE(piped.out.find(History().string() + " " + kWarning), std::string::npos) << piped.out;
  EXPECT_LT(piped.elapsed.count(), kHeldAtMostSeconds);
  EXPECT_GT(piped.elapsed.count(), 4.5);

  // A failed run keeps its own exit code; its output goes to a file.
  ASSERT_TRUE(m_sim.Start("sam7s256")) << m_sim.Error();
  const fs::path big = m_sim.Folder() / "VI640_9_9_9.bin";
  WriteFileBytes(big, testing::SteppedBytes(0x40001, 3, 1));
  ChildOptions toFile = stalled;
  toFile.out = testing::Stream::ToFile(m_sim.Folder() / "out.txt");
  const CliRun failed = RunCastorel(Flash(big), toFile, 60s);
  EXPECT_EQ(failed.exitCode, 1) << failed.err;
  EXPECT_NE(failed.err.find(kWarning), std::string::npos) << failed.err;
  EXPECT_LT(failed.elapsed.count(), kHeldAtMostSeconds);

  const CliRun history = Captured({"history"}, stalled);
  EXPECT_EQ(history.out.rfind("1\n", 0), 0u) << history.out;
  EXPECT_NE(history.out.find("did not answer within 5 s"), std::string::npos) << history.out;
  EXPECT_LT(history.elapsed.count(), kHeldAtMostSeconds);

  // The helpers carry on alone: both records arrive, in the history's own form.
  ASSERT_TRUE(WaitForLines(History(), 2, 30s)) << LinesIn(History()) << " lines";
  const nlohmann::json records = testing::HistoryJson(m_env)["records"];
  ASSERT_EQ(records.size(), 2u) << records.dump();
  std::vector<std::string> results{records[0]["result"].get<std::string>(), records[1]["result"].get<std::string>()};
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{"0x00000000", "0x0000F003"}));
}

// A loop-mounted ext4 image frozen with fsfreeze: every call on it sleeps until it is thawed,
// and no signal ends a process caught in one. Always thawed again, whatever the test's end.
class FrozenFileSystem {
 public:
  explicit FrozenFileSystem(const fs::path& folder) : m_image(folder / "fs.img"), m_mount(folder / "mnt") {
    if (::geteuid() != 0) {
      m_why = "freezing a file system needs root";
      return;
    }
    for (const char* tool : {"mkfs.ext4", "fsfreeze", "mount", "umount"}) {
      if (!testing::FindProgram(tool)) {
        m_why = std::string("no ") + tool + " on PATH";
        return;
      }
    }
    fs::create_directories(m_mount);
    if (!Run({"truncate", "-s", "16M", m_image.string()}) || !Run({"mkfs.ext4", "-q", "-F", m_image.string()}) ||
        !Run({"mount", "-o", "loop", m_image.string(), m_mount.string()})) {
      m_why = "this machine does not mount a loop device here: " + m_last;
      return;
    }
    m_mounted = true;
    fs::create_directories(m_mount / "state" / "castorel");
  }
  ~FrozenFileSystem() {
    Thaw();
    if (m_mounted && !Run({"umount", m_mount.string()})) Run({"umount", "-l", m_mount.string()});
  }
  FrozenFileSystem(const FrozenFileSystem&) = delete;
  FrozenFileSystem& operator=(const FrozenFileSystem&) = delete;

  const std::string& WhyNot() const { return m_why; }
  fs::path State() const { return m_mount / "state"; }
  bool Freeze() { return m_frozen = Run({"fsfreeze", "-f", m_mount.string()}); }
  void Thaw() {
    if (m_frozen) Run({"fsfreeze", "-u", m_mount.string()});
    m_frozen = false;
  }

 private:
  bool Run(const std::vector<std::string>& argv) {
    const testing::ChildResult result = testing::RunProcess(argv, {}, 60s);
    m_last = result.err;
    return result.exitCode == 0;
  }

  fs::path m_image;
  fs::path m_mount;
  std::string m_why;
  std::string m_last;
  bool m_mounted = false;
  bool m_frozen = false;
};

TEST_F(CliHistoryStall, AFrozenFileSystemHoldsNeitherTheRunNorItsCaller) {
  FrozenFileSystem frozen(m_sim.Folder());
  if (!frozen.WhyNot().empty()) GTEST_SKIP() << frozen.WhyNot();
  SetState(frozen.State());
  ASSERT_TRUE(frozen.Freeze());

  const CliRun piped = Captured(Flash(m_image), m_env);
  EXPECT_EQ(piped.out.rfind("0\n", 0), 0u) << piped.out;
  EXPECT_NE(piped.out.find(kWarning), std::string::npos) << piped.out;
  EXPECT_LT(piped.elapsed.count(), kHeldAtMostSeconds);

  ChildOptions toFile = m_env;
  toFile.out = testing::Stream::ToFile(m_sim.Folder() / "history.txt");
  // A frozen file system still answers reads (only a hung one does not, as the stalled helper
  // shows): the file the blocked append has not made yet is no record.
  const CliRun history = RunCastorel({"history"}, toFile, 60s);
  EXPECT_EQ(history.exitCode, 0) << history.err;
  EXPECT_LT(history.elapsed.count(), kHeldAtMostSeconds);

  frozen.Thaw();
  ASSERT_TRUE(WaitForLines(History(), 1, 30s)) << "the record did not follow the thaw";
  EXPECT_EQ(testing::HistoryJson(m_env)["records"].size(), 1u);
}

}  // namespace
}  // namespace castorel
