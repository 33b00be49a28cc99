// --wait's value, and the wait's polls against a made-up system.

#include "cli/flash/restart_check.h"
#include "cli/flash/wait_for_monitor.h"

#include <gtest/gtest.h>

#include <atomic>

namespace castorel::cli {
namespace {

using namespace std::chrono_literals;

TEST(WaitLimit, OnlyANumberAboveZeroIsALimit) {
  EXPECT_FALSE(ParseWaitLimit("").wait->limit) << "--wait alone waits until stopped";
  EXPECT_EQ(ParseWaitLimit("5").wait->limit, 5000ms);
  EXPECT_EQ(ParseWaitLimit("0.25").wait->limit, 250ms);
  EXPECT_EQ(ParseWaitLimit(" 5 ").wait->limit, 5000ms);
  for (const char* bad : {"0", "-1", "-0.5", "abc", "5s", "inf", "nan", "1e2", "0x10", "1e9", "."}) {
    SCOPED_TRACE(bad);
    const WaitLimitOrProblem parsed = ParseWaitLimit(bad);
    EXPECT_FALSE(parsed.wait);
    EXPECT_EQ(parsed.problem,
              std::string("--wait=") + bad + ": SECONDS must be a number of seconds above 0 (or give --wait alone)");
  }
}

// --wait and --restart-timeout read a number alike; they differ only in their range.
TEST(WaitLimit, ReadsNumbersAsRestartTimeoutDoes) {
  for (const char* text : {"15", "2.5", " 3 ", "0.0004", "0x10", "1e2", "+5", "-1", "inf", "1.2.3", "5s", "010"}) {
    SCOPED_TRACE(text);
    const std::optional<std::chrono::milliseconds> restart = ParseRestartTimeout(text);
    const WaitLimitOrProblem wait = ParseWaitLimit(text);
    ASSERT_EQ(wait.wait.has_value(), restart.has_value());
    if (restart) {
      EXPECT_EQ(wait.wait->limit, restart);
    }
  }
}

TEST(WaitForMonitor, AUsbNameIsLookedUpInTheScanAPathAsAFile) {
  const std::vector<MonitorPort> monitors = {{"\\usb\\ARM0", "/dev/ttyACM0"}};
  const auto present = [](const std::string& port) { return port == "/dev/ttyACM3"; };
  EXPECT_TRUE(MissingNow({{}, {}}, monitors, present).empty());
  EXPECT_EQ(MissingNow({{}, {}}, {}, present), std::vector<std::string>{""});
  EXPECT_EQ(MissingNow({{"\\usb\\ARM0", "\\usb\\ARM1", "/dev/ttyACM3", "/dev/ttyACM4"}, {}}, monitors, present),
            (std::vector<std::string>{"\\usb\\ARM1", "/dev/ttyACM4"}));
}

// A system whose monitor shows up at the `appearsAt`th scan.
struct FakeSystem {
  explicit FakeSystem(int appearsAt) : appearsAt(appearsAt) {}
  WaitSystem System() {
    WaitSystem system;
    system.scan = [this] {
      ++scans;
      return scans >= appearsAt ? std::vector<MonitorPort>{{"\\usb\\ARM0", "/dev/ttyACM0"}}
                                : std::vector<MonitorPort>{};
    };
    system.portPresent = [](const std::string&) { return false; };
    system.stopped = [this] { return stop.load(); };
    system.interval = 20ms;
    return system;
  }
  int appearsAt;
  int scans = 0;
  std::atomic<bool> stop{false};
};

TEST(WaitForMonitor, PollsUntilTheDeviceComes) {
  FakeSystem fake(3);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PollUntilPresent({{}, {}}, fake.System()), WaitEnd::kPresent);
  EXPECT_EQ(fake.scans, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms) << "the first poll comes one interval after the call";
}

TEST(WaitForMonitor, EndsAtTheLimitOrTheStop) {
  FakeSystem never(1000);
  EXPECT_EQ(PollUntilPresent({{}, {100ms}}, never.System()), WaitEnd::kTimedOut);
  EXPECT_GE(never.scans, 4);
  EXPECT_LE(never.scans, 7);

  // Of two ports, the time-out names only the one that did not come.
  std::vector<std::string> missing;
  WaitSystem onePresent = never.System();
  onePresent.portPresent = [](const std::string& port) { return port == "/dev/ttyACM3"; };
  EXPECT_EQ(PollUntilPresent({{"/dev/ttyACM3", "/dev/ttyACM4"}, {60ms}}, onePresent, &missing), WaitEnd::kTimedOut);
  EXPECT_EQ(missing, std::vector<std::string>{"/dev/ttyACM4"});

  FakeSystem stopped(1000);
  stopped.stop = true;
  EXPECT_EQ(PollUntilPresent({{}, {}}, stopped.System()), WaitEnd::kStopped);
  EXPECT_EQ(stopped.scans, 0);
}

TEST(WaitForMonitor, TextsNameWhatIsAwaited) {
  EXPECT_EQ(WaitingText({{}, {}}).rfind("Waiting for a device in its boot monitor. To put a NUVRA", 0), 0u);
  EXPECT_EQ(
      WaitingText({{"COM3", "COM4"}, {1500ms}}).rfind("Waiting for COM3 and COM4 to appear (up to 1.5 seconds).", 0),
      0u);
  EXPECT_EQ(WaitTimedOutText("info", {{}, {1000ms}}),
            "castorel info: no SAM-BA boot monitor appeared within 1 second.");
}

}  // namespace
}  // namespace castorel::cli
