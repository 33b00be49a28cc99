// Finding boot monitors: sysfs identity on Linux, the port-list setting, name mapping.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "monitor/usb_monitor_scan.h"
#include "tests/support/sysfs_tree.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;

using testing::SysfsTree;

// Each test builds a throwaway device tree or port list and checks one stage of the search:
// matching ttys by vendor and product ID, splitting the configured list, then merging both into
// numbered names that map back to paths. The trees hold made-up entries, so no hardware is needed.
TEST(UsbMonitorScan, SysfsFindsOnlyTheMonitorsIdentityInNaturalOrder) {
  SysfsTree sys;
  sys.AddUsbTty("ttyACM10", "03eb", "6124");
  sys.AddUsbTty("ttyACM2", "03EB", "6124");
  sys.AddUsbTty("ttyACM0", "03eb", "6119");  // another Atmel device
  sys.AddUsbTty("ttyUSB0", "0403", "6001");
  sys.AddPlainTty("ttyS0");
  // Upper-case 03EB matches too. The order is numeric: a plain string sort would put ttyACM10
  // before ttyACM2.
  EXPECT_EQ(FindSysfsMonitorTtys(sys.Root(), "/dev"), (std::vector<std::string>{"/dev/ttyACM2", "/dev/ttyACM10"}));
}

TEST(UsbMonitorScan, AScanNamesTheUsbMonitorsThenTheConfiguredPortsInOrder) {
  SysfsTree sys;
  sys.AddUsbTty("ttyACM3", "03eb", "6124");
  sys.AddUsbTty("ttyACM1", "03eb", "6124");
  const fs::path link = sys.Root() / "ttyACM-sim";
  // An empty regular file is enough here, since a configured port is listed without having to be a
  // tty.
  std::ofstream(link) << "";
  const std::vector<MonitorPort> ports =
      ScanSysfsMonitors(sys.Root(), "/dev", link.string() + ";" + (sys.Root() / "gone").string());
  // The missing path takes no number: two ttys get 0 and 1, the configured file gets 2.
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].name, "\\usb\\ARM0");
  EXPECT_EQ(ports[0].path, "/dev/ttyACM1");
  EXPECT_EQ(ports[1].path, "/dev/ttyACM3");
  EXPECT_EQ(ports[2].name, "\\usb\\ARM2");
  EXPECT_EQ(ports[2].path, link.string());
}

TEST(UsbMonitorScan, MissingSysfsFindsNothing) {
  EXPECT_TRUE(FindSysfsMonitorTtys("/nonexistent/sys", "/dev").empty());
}

TEST(UsbMonitorScan, PortListSplitsOnSemicolonsAndDropsBlanks) {
  // The list splits into " COM9", " COM5", "" and "  "; trimming leaves two entries. Spaces inside
  // a path survive, as the next check shows.
  EXPECT_EQ(SplitPortList(" COM9; COM5;;  "), (std::vector<std::string>{"COM9", "COM5"}));
  EXPECT_EQ(SplitPortList("/tmp/a b/ttyACM-sim"), (std::vector<std::string>{"/tmp/a b/ttyACM-sim"}));
  EXPECT_TRUE(SplitPortList("").empty());
}

TEST(UsbMonitorScan, ConfiguredPortsThatExistAreListedAsMonitors) {
  SysfsTree sys;  // only for a temporary folder
  const fs::path link = sys.Root() / "ttyACM-sim";
  std::ofstream(link) << "";
  const std::string list = link.string() + ";" + (sys.Root() / "gone").string() + ";" + link.string();
  ::setenv(kSambaPortsVariable, list.c_str(), 1);
  // This call takes no sysfs root, so monitors attached to the test machine may come first. The
  // checks therefore use the last entry and size() - 1, not a fixed index.
  const std::vector<MonitorPort> ports = ScanUsbMonitors();
  ::unsetenv(kSambaPortsVariable);
  // Must stop the test when it fails, because back() on an empty vector is undefined.
  ASSERT_FALSE(ports.empty());
  EXPECT_EQ(std::count_if(ports.begin(), ports.end(), [&](const MonitorPort& p) { return p.path == link.string(); }), 1)
      << "a port named twice is listed once; a missing one not at all";
  const MonitorPort& last = ports.back();
  EXPECT_EQ(last.path, link.string());
  EXPECT_EQ(last.name, "\\usb\\ARM" + std::to_string(ports.size() - 1));
  EXPECT_EQ(FindMonitorPath(ports, last.name), link.string());
  // Lookup ignores case, and an unknown name yields an empty path.
  EXPECT_EQ(FindMonitorPath(ports, "\\USB\\arm" + std::to_string(ports.size() - 1)), link.string());
  EXPECT_EQ(FindMonitorPath(ports, "\\usb\\ARM99"), "");
  EXPECT_TRUE(IsUsbMonitorName("\\usb\\ARM0"));
  EXPECT_FALSE(IsUsbMonitorName("/dev/ttyACM0"));
  // The prefix alone, with no port after it, is not a monitor name.
  EXPECT_FALSE(IsUsbMonitorName("\\usb\\"));
}

}  // namespace
}  // namespace castorel
