// castorel flash and castorel scan as a user runs them: exit status, the closing sentence and
// what lands in the simulated chip. (tests/cli holds the tool's newer cases.)

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/monitor/sim_process.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::SimProcess;
using testing::WriteFileBytes;

struct CommandResult {
  int status;
  std::string output;  // stdout and stderr together
};

CommandResult RunCli(const std::string& arguments, const std::string& environment = "") {
  const std::string command = environment + " '" CASTOREL_CLI_PATH "' " + arguments + " 2>&1";
  CommandResult result{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A program folder with two VI640 images and the applet; the newer one is written.
class CliFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start("sam7s256")) << sim_.error();
    // The runs' history records stay in the test's folder, out of the user's own history.
    ::setenv("XDG_STATE_HOME", (sim_.folder() / "state").c_str(), 1);
    dir_ = sim_.folder() / "program";
    fs::create_directories(dir_ / "firmware");
    fs::create_directories(dir_ / "applets");
    fs::copy_file(CASTOREL_APPLET_PATH, dir_ / "applets" / "applet-flash-at91sam7s512.bin");
    for (std::size_t i = 0; i < older_.size(); ++i) older_[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < newer_.size(); ++i) newer_[i] = static_cast<std::uint8_t>(i * 13 + 5);
    WriteFileBytes(dir_ / "firmware" / "VI640_1_0_0.bin", older_);
    WriteFileBytes(dir_ / "firmware" / "VI640_2_0_0.bin", newer_);
  }

  SimProcess sim_{CASTOREL_SIM_PATH};
  fs::path dir_;
  std::vector<std::uint8_t> older_ = std::vector<std::uint8_t>(3000);
  std::vector<std::uint8_t> newer_ = std::vector<std::uint8_t>(5001);
};

TEST_F(CliFlash, WritesTheImageItNamesAndReportsSuccess) {
  const CommandResult run =
      RunCli("flash --port '" + sim_.link().string() + "' --model VI640 --dir '" + dir_.string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Firmware written and device reset."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("100%"), std::string::npos) << "progress reaches the end";
  sim_.Stop();
  const std::vector<std::uint8_t> dump = sim_.Dump();
  ASSERT_GE(dump.size(), newer_.size());
  const std::size_t named = run.output.find("VI640_2_0_0.bin") != std::string::npos ? newer_.size() : older_.size();
  const std::vector<std::uint8_t>& expected = named == newer_.size() ? newer_ : older_;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dump.begin())) << "the flash holds the image it named";
}

TEST_F(CliFlash, FailedRunsExitNonZeroWithTheResultExplained) {
  // An image on the command line, without a folder: no applet beside it in the temp folder,
  // but the program folder's applet is found beside the executable's build tree.
  const fs::path big = sim_.folder() / "big.bin";
  WriteFileBytes(big, std::vector<std::uint8_t>(0x40001, 0x5A));
  const CommandResult tooLarge = RunCli("flash --port '" + sim_.link().string() + "' --image '" + big.string() + "'");
  EXPECT_EQ(tooLarge.status, 1);
  EXPECT_NE(tooLarge.output.find("Programming failed: result 0xF003"), std::string::npos) << tooLarge.output;

  const CommandResult noPort = RunCli("flash --port /nonexistent/ttyACM9 --model VI640 --dir '" + dir_.string() + "'");
  EXPECT_EQ(noPort.status, 1);
  EXPECT_NE(noPort.output.find("result 0xE003"), std::string::npos) << noPort.output;
  EXPECT_NE(noPort.output.find("The port did not open: /nonexistent/ttyACM9"), std::string::npos) << noPort.output;
}

TEST_F(CliFlash, UsageErrorsTouchNoDevice) {
  for (const char* arguments : {"flash --model VI640", "flash --port X", "flash --port X --model VI999",
                                "flash --port X --model VI640 --bogus"}) {
    SCOPED_TRACE(arguments);
    const CommandResult run = RunCli(arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("--help"), std::string::npos) << "points to the help: " << run.output;
  }
  sim_.Stop();
  EXPECT_EQ(sim_.ReportValue("commands"), 0.0);
}

TEST_F(CliFlash, AnImageThatIsAFolderIsRefusedBeforeTheDevice) {
  const CommandResult run = RunCli("flash --port '" + sim_.link().string() + "' --image '" + dir_.string() + "'");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("cannot read image"), std::string::npos) << run.output;
  sim_.Stop();
  EXPECT_EQ(sim_.ReportValue("commands"), 0.0);
}

TEST_F(CliFlash, ScanListsTheConfiguredLink) {
  const CommandResult found = RunCli("scan", "CASTOREL_SAMBA_PORTS='" + sim_.link().string() + "'");
  EXPECT_EQ(found.status, 0) << found.output;
  EXPECT_NE(found.output.find(sim_.link().string()), std::string::npos) << found.output;
  EXPECT_NE(found.output.find("\\usb\\ARM"), std::string::npos) << found.output;
}

}  // namespace
}  // namespace castorel
