// castorel flash and the device's restart: castorel-sim keeps a made-up sysfs tree of its USB
// side, the tool reads it through the sysfs root and device folder settings, and the device
// comes back as its model, as the other model, elsewhere, or not at all.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/cli/output_schema.h"
#include "tests/support/sim_process.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::CliRun;
using testing::MatchesOutputSchema;
using testing::RunCastorel;
using testing::SimProcess;
using testing::WriteFileBytes;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A sysfs tree and a device folder shared by the simulators, a program folder with a VI640
// image and the applet, and a private history.
class CliRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = m_first->Folder() / "system";
    fs::create_directories(m_root / "sys");
    fs::create_directories(m_root / "dev");
    m_dir = m_root / "program";
    fs::create_directories(m_dir / "firmware");
    fs::create_directories(m_dir / "applets");
    fs::copy_file(CASTOREL_APPLET_PATH, m_dir / "applets" / "applet-flash-at91sam7s512.bin");
    WriteFileBytes(m_dir / "firmware" / "VI640_2_0_0.bin", testing::SteppedBytes(5001, 11, 3));
    m_env.environment = {{"XDG_STATE_HOME", (m_root / "state").string()},
                         {"CASTOREL_SYSFS_ROOT", (m_root / "sys").string()},
                         {"CASTOREL_DEVICE_DIR", (m_root / "dev").string()}};
    m_env.unset = {"CASTOREL_SAMBA_PORTS", "CASTOREL_VENDOR_ID", "CASTOREL_RESTART_TIMEOUT"};
  }

  // Starts `sim` with its USB side at `usbPath`, and its port in the device folder.
  void StartUsb(SimProcess& sim, const std::string& usbPath, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--usb-sysfs", (m_root / "sys").string(), "--usb-path", usbPath});
    ASSERT_TRUE(sim.Start("sam7s256", extra)) << sim.Error();
    const fs::path node = m_root / "dev" / sim.Link().filename();
    if (!fs::is_symlink(node)) fs::create_symlink(sim.Link(), node);
  }
  fs::path Node(const SimProcess& sim) const { return m_root / "dev" / sim.Link().filename(); }

  CliRun Flash(const std::vector<std::string>& ports, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments{"flash", "--model", "VI640", "--dir", m_dir.string()};
    arguments.insert(arguments.end(), ports.begin(), ports.end());
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunCastorel(arguments, m_env, std::chrono::seconds(60));
  }
  CliRun FlashPort(const fs::path& port, const std::vector<std::string>& more = {}) {
    return Flash({"--port", port.string()}, more);
  }

  std::unique_ptr<SimProcess> m_first = std::make_unique<SimProcess>(CASTOREL_SIM_PATH, "ttyACM0");
  std::unique_ptr<SimProcess> m_second = std::make_unique<SimProcess>(CASTOREL_SIM_PATH, "ttyACM1");
  fs::path m_root;
  fs::path m_dir;
  ChildOptions m_env;
};

// What came back after the reset, as the text, the JSON and the exit code tell it, without and
// with --require-restart.
TEST_F(CliRestart, TellsWhatCameBackOnTheMonitorsPort) {
  struct Case {
    const char* name;
    std::vector<std::string> sim;
    const char* restart;
    nlohmann::json model;
    int requiredExit;
    const char* words;  // in the text output
    bool onStderr;
  };
  const Case cases[] = {
      {"the model", {}, "confirmed", "VI640", 0, "Restarted as VI640 after ", false},
      {"a firmware that never starts",
       {"--runtime", "none"},
       "not seen",
       nullptr,
       1,
       "did not come back as a VI640 within 1.0 s",
       true},
      {"the other model", {"--runtime", "2fe3:0680"}, "confirmed", "VI680", 1, "restarted as a VI680 after", true},
      {"on another port", {"--runtime-path", "1-4"}, "not seen", nullptr, 1, "did not come back", true},
      {"another maker's device", {"--runtime", "1234:0640"}, "not seen", nullptr, 1, "did not come back", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartUsb(*m_first, "1-2.3", c.sim);
    const CliRun json = FlashPort(Node(*m_first), {"--json", "--restart-timeout", "1"});
    m_first->Stop();
    EXPECT_EQ(json.exitCode, 0) << "the flash was written: " << json.err;
    EXPECT_TRUE(MatchesOutputSchema(json.out, "flash"));
    const nlohmann::json device = nlohmann::json::parse(json.out, nullptr, false)["devices"][0];
    EXPECT_EQ(device["restart"], c.restart) << json.out;
    EXPECT_EQ(device["restart_model"], c.model) << json.out;
    EXPECT_EQ(device["reset"], "seen");
    // Restarted with the firmware only when it was seen back as its model.
    const bool back = std::string(c.restart) == "confirmed" && c.model == "VI640";
    EXPECT_EQ(Has(device["explanation"].get<std::string>(), "written and the device was restarted with it"), back)
        << json.out;
    ASSERT_TRUE(device["restart_s"].is_number()) << json.out;
    if (std::string(c.restart) == "not seen") {
      EXPECT_DOUBLE_EQ(device["restart_s"].get<double>(), 1.0);
    }

    StartUsb(*m_first, "1-2.3", c.sim);
    const CliRun text = FlashPort(Node(*m_first), {"--restart-timeout", "1", "--require-restart"});
    m_first->Stop();
    EXPECT_EQ(text.exitCode, c.requiredExit) << text.out << text.err;
    EXPECT_TRUE(Has(c.onStderr ? text.err : text.out, c.words)) << "out: " << text.out << "\nerr: " << text.err;
    EXPECT_TRUE(Has(text.out, "Firmware written and device reset.")) << text.out;
  }
}

// The watch begins after the reset and is its own figure: the update's time leaves it out.
TEST_F(CliRestart, TheWaitIsNotPartOfTheUpdatesTime) {
  StartUsb(*m_first, "1-1", {"--runtime-delay", "1500"});
  const CliRun run = FlashPort(Node(*m_first), {"--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json device = nlohmann::json::parse(run.out)["devices"][0];
  ASSERT_EQ(device["restart"], "confirmed") << run.out;
  EXPECT_GE(device["restart_s"].get<double>(), 1.4);
  EXPECT_LT(device["duration_s"].get<double>(), 1.0) << run.out;

  // The history keeps the same fields, and history --json shows them.
  const CliRun historyRun = RunCastorel({"history", "--json"}, m_env);
  EXPECT_TRUE(MatchesOutputSchema(historyRun.out, "history"));
  const nlohmann::json history = nlohmann::json::parse(historyRun.out);
  ASSERT_EQ(history["records"].size(), 1u);
  EXPECT_EQ(history["records"][0]["restart"], "confirmed");
  EXPECT_EQ(history["records"][0]["restart_s"], device["restart_s"]);
  EXPECT_EQ(history["records"][0]["restart_model"], "VI640");
  const CliRun historyText = RunCastorel({"history"}, m_env);
  EXPECT_TRUE(Has(historyText.out, "  restart confirmed (VI640)  ")) << historyText.out;
}

// A stop during the wait for the restart, after every page was written: the update's result
// stands (exit 0, a success record) and the restart is said to be unchecked.
TEST_F(CliRestart, AStopDuringTheRestartWaitKeepsTheUpdatesResult) {
  StartUsb(*m_first, "1-2", {"--runtime", "none"});
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    std::vector<std::string> arguments{
        "flash", "--model", "VI640", "--dir", m_dir.string(), "--port", Node(*m_first).string(), "--restart-timeout",
        "30"};
    if (json) arguments.push_back("--json");
    testing::Child flash(testing::Castorel(arguments), m_env);
    ASSERT_TRUE(flash.WaitFor([&] { return Has(flash.Err(), ": reset"); }, std::chrono::seconds(30))) << flash.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flash.Signal(SIGINT);
    const CliRun& run = flash.Wait(std::chrono::seconds(20));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "during the wait for the restart of " + Node(*m_first).string() +
                                 "; the update was complete and its result stands, but the restart was not checked"))
        << run.err;
    if (json) {
      EXPECT_TRUE(MatchesOutputSchema(run.out, "flash")) << run.out;
      EXPECT_EQ(nlohmann::json::parse(run.out)["devices"][0]["restart"], "not checked");
    }
    // The device is still in its boot monitor's place for the next round (no firmware starts).
    m_first->Stop();
    StartUsb(*m_first, "1-2", {"--runtime", "none"});
  }
  const nlohmann::json history = testing::HistoryJson(m_env);
  ASSERT_EQ(history["records"].size(), 2u);
  EXPECT_EQ(history["records"][1]["result"], "0x00000000");
  EXPECT_EQ(history["records"][1]["restart"], "not checked");
}

// Settings that do not parse are passed over, and the tool says so once.
TEST_F(CliRestart, SettingsThatDoNotParseAreToldOnce) {
  StartUsb(*m_first, "1-1");
  m_env.unset.clear();
  m_env.environment["CASTOREL_RESTART_TIMEOUT"] = "0x10";
  m_env.environment["CASTOREL_VENDOR_ID"] = "maker";
  const CliRun run = FlashPort(Node(*m_first), {"--json"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["devices"][0]["restart"], "confirmed") << "the defaults were used";
  for (const std::string told :
       {"the setting CASTOREL_RESTART_TIMEOUT is '0x10', not a number of seconds from 0 to 3600; it is ignored",
        "the setting CASTOREL_VENDOR_ID is 'maker', not a USB vendor ID in hexadecimal (0000 to FFFF); it is "
        "ignored"}) {
    const std::size_t at = run.err.find(told);
    EXPECT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(told, at + 1), std::string::npos) << "once: " << run.err;
  }
}

// A port without a USB identity, and --no-confirm: nothing is watched; --require-restart with
// either is a usage error that touches no device.
TEST_F(CliRestart, NotCheckedWithoutAUsbIdentityOrWithNoConfirm) {
  ASSERT_TRUE(m_first->Start("sam7s256")) << m_first->Error();
  const CliRun pty = FlashPort(m_first->Link(), {"--json"});
  EXPECT_EQ(pty.exitCode, 0) << pty.err;
  const nlohmann::json device = nlohmann::json::parse(pty.out)["devices"][0];
  EXPECT_EQ(device["restart"], "not checked");
  EXPECT_TRUE(device["restart_s"].is_null());
  EXPECT_TRUE(MatchesOutputSchema(pty.out, "flash"));
  const CliRun required = FlashPort(m_first->Link(), {"--require-restart"});
  EXPECT_EQ(required.exitCode, 2) << required.err;
  EXPECT_TRUE(Has(required.err, m_first->Link().string() + " is no port of a USB device")) << required.err;
  m_first->Stop();
  EXPECT_EQ(m_first->ReportValue("resets"), 1.0) << "only the first run reached the device";

  StartUsb(*m_first, "1-1");
  const CliRun both = FlashPort(Node(*m_first), {"--no-confirm", "--require-restart"});
  EXPECT_EQ(both.exitCode, 2) << both.err;
  const auto start = std::chrono::steady_clock::now();
  const CliRun noConfirm = FlashPort(Node(*m_first), {"--json", "--no-confirm", "--restart-timeout", "30"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "no wait";
  EXPECT_EQ(noConfirm.exitCode, 0) << noConfirm.err;
  EXPECT_EQ(nlohmann::json::parse(noConfirm.out)["devices"][0]["restart"], "not checked") << noConfirm.out;
  m_first->Stop();
  EXPECT_EQ(m_first->ReportValue("resets"), 1.0);
}

// Two devices found by --all, each watched at its own USB path: one comes back, the other does
// not, and neither takes the other's.
TEST_F(CliRestart, AllMatchesEachDeviceByItsOwnPath) {
  StartUsb(*m_first, "1-1", {"--runtime-delay", "300"});
  StartUsb(*m_second, "1-2", {"--runtime", "none"});
  const CliRun run = Flash({"--all"}, {"--json", "--restart-timeout", "2"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(MatchesOutputSchema(run.out, "flash"));
  const nlohmann::json devices = nlohmann::json::parse(run.out)["devices"];
  ASSERT_EQ(devices.size(), 2u) << run.out;
  EXPECT_EQ(devices[0]["port"], Node(*m_first).string());
  EXPECT_EQ(devices[0]["restart"], "confirmed");
  EXPECT_EQ(devices[1]["port"], Node(*m_second).string());
  EXPECT_EQ(devices[1]["restart"], "not seen");
  EXPECT_TRUE(Has(run.err, Node(*m_second).string() + ": The device did not come back")) << run.err;
  EXPECT_FALSE(Has(run.err, Node(*m_first).string() + ": The device")) << run.err;
}

}  // namespace
}  // namespace castorel
