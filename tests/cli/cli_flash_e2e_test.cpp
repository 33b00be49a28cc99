// castorel flash and castorel scan as a user runs them: exit status, the closing sentence and
// what lands in the simulated chip. (tests/cli holds the tool's newer cases.)

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/support/sim_process.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::SimProcess;
using testing::WriteFileBytes;

// The run with stdout and stderr together in `out`, in the order written.
testing::CliRun RunCli(const std::vector<std::string>& arguments, testing::ChildOptions options = {}) {
  options.err = testing::Stream::WithStdout();
  return testing::RunCastorel(arguments, options);
}

// A program folder with two VI640 images; the newer one is written, through the build tree's applet.
class CliFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sim.Start("sam7s256")) << m_sim.Error();
    // The runs' history records stay in the test's folder, out of the user's own history.
    ::setenv("XDG_STATE_HOME", (m_sim.Folder() / "state").c_str(), 1);
    m_dir = m_sim.Folder() / "program";
    fs::create_directories(m_dir / "firmware");
    for (std::size_t i = 0; i < m_older.size(); ++i) m_older[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < m_newer.size(); ++i) m_newer[i] = static_cast<std::uint8_t>(i * 13 + 5);
    WriteFileBytes(m_dir / "firmware" / "VI640_1_0_0.bin", m_older);
    WriteFileBytes(m_dir / "firmware" / "VI640_2_0_0.bin", m_newer);
  }

  SimProcess m_sim{CASTOREL_SIM_PATH};
  fs::path m_dir;
  std::vector<std::uint8_t> m_older = std::vector<std::uint8_t>(3000);
  std::vector<std::uint8_t> m_newer = std::vector<std::uint8_t>(5001);
};

TEST_F(CliFlash, WritesTheImageItNamesAndReportsSuccess) {
  const testing::CliRun run =
      RunCli({"flash", "--port", m_sim.Link().string(), "--model", "VI640", "--dir", m_dir.string()});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("Firmware written and device reset."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("100%"), std::string::npos) << "progress reaches the end";
  m_sim.Stop();
  const std::vector<std::uint8_t> dump = m_sim.Dump();
  ASSERT_GE(dump.size(), m_newer.size());
  const std::size_t named = run.out.find("VI640_2_0_0.bin") != std::string::npos ? m_newer.size() : m_older.size();
  const std::vector<std::uint8_t>& expected = named == m_newer.size() ? m_newer : m_older;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dump.begin())) << "the flash holds the image it named";
}

// Started inside a folder whose name is not ASCII, without --dir: the catalogue of the current
// folder is read, shown and written whole.
TEST_F(CliFlash, RunsInAFolderNamedInAnyScript) {
  const fs::path folder = m_sim.Folder() / fs::path(u8"jürgen Юрий ユーザー");
  fs::rename(m_dir, folder);
  testing::ChildOptions inFolder;
  inFolder.folder = folder;
  const testing::CliRun run = RunCli({"flash", "--port", m_sim.Link().string(), "--model", "VI640"}, inFolder);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const std::string image = (fs::canonical(folder) / "firmware" / "VI640_2_0_0.bin").string();
  EXPECT_NE(run.out.find("Image: " + image + " (version 2.0.0)"), std::string::npos) << run.out;
  m_sim.Stop();
  const std::vector<std::uint8_t> dump = m_sim.Dump();
  ASSERT_GE(dump.size(), m_newer.size());
  EXPECT_TRUE(std::equal(m_newer.begin(), m_newer.end(), dump.begin())) << "the flash holds the current image";
}

TEST_F(CliFlash, FailedRunsExitNonZeroWithTheResultExplained) {
  // An image on the command line, without a folder: no applet beside it in the temp folder,
  // but the program folder's applet is found beside the executable's build tree.
  const fs::path big = m_sim.Folder() / "big.bin";
  WriteFileBytes(big, std::vector<std::uint8_t>(0x40001, 0x5A));
  const testing::CliRun tooLarge = RunCli({"flash", "--port", m_sim.Link().string(), "--image", big.string()});
  EXPECT_EQ(tooLarge.exitCode, 1);
  EXPECT_NE(tooLarge.out.find("Programming failed: result 0xF003"), std::string::npos) << tooLarge.out;

  const testing::CliRun noPort =
      RunCli({"flash", "--port", "/nonexistent/ttyACM9", "--model", "VI640", "--dir", m_dir.string()});
  EXPECT_EQ(noPort.exitCode, 1);
  EXPECT_NE(noPort.out.find("result 0xE003"), std::string::npos) << noPort.out;
  EXPECT_NE(noPort.out.find("The port did not open: /nonexistent/ttyACM9"), std::string::npos) << noPort.out;
}

TEST_F(CliFlash, UsageErrorsTouchNoDevice) {
  const std::vector<std::string> cases[] = {{"flash", "--model", "VI640"},
                                            {"flash", "--port", "X"},
                                            {"flash", "--port", "X", "--model", "VI999"},
                                            {"flash", "--port", "X", "--model", "VI640", "--bogus"}};
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const testing::CliRun run = RunCli(arguments);
    EXPECT_EQ(run.exitCode, 2) << run.out;
    EXPECT_NE(run.out.find("--help"), std::string::npos) << "points to the help: " << run.out;
  }
  m_sim.Stop();
  EXPECT_EQ(m_sim.ReportValue("commands"), 0.0);
}

TEST_F(CliFlash, AnImageThatIsAFolderIsRefusedBeforeTheDevice) {
  const testing::CliRun run = RunCli({"flash", "--port", m_sim.Link().string(), "--image", m_dir.string()});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("cannot read image"), std::string::npos) << run.out;
  m_sim.Stop();
  EXPECT_EQ(m_sim.ReportValue("commands"), 0.0);
}

TEST_F(CliFlash, ScanListsTheConfiguredLink) {
  const testing::CliRun found = RunCli({"scan"}, {.environment = {{"CASTOREL_SAMBA_PORTS", m_sim.Link().string()}}});
  EXPECT_EQ(found.exitCode, 0) << found.out;
  EXPECT_EQ(found.out, m_sim.Link().string() + "\n") << "by its path alone";
}

}  // namespace
}  // namespace castorel
