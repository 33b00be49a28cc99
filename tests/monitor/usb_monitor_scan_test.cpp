// Finding boot monitors: sysfs identity on Linux, the port-list setting, name mapping.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "monitor/usb_monitor_scan.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;

class SysfsTree {
 public:
  // The object's address in the name keeps two trees alive in one process apart.
  SysfsTree()
      : m_root(fs::temp_directory_path() /
               ("castorel-sysfs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
    fs::create_directories(m_root / "class" / "tty");
  }
  // remove_all deletes the device symlinks themselves and does not follow them.
  ~SysfsTree() { fs::remove_all(m_root); }

  // A tty whose device link points into a USB interface under a USB device with these IDs,
  // laid out as the kernel does (class/tty/<tty>/device -> devices/<usb>/<usb>:1.0).
  void AddUsbTty(const std::string& tty, const std::string& vendor, const std::string& product) {
    // Each tty gets a USB device of its own. The ID files lie one level above the linked
    // interface: for ttyACM2 the link ends at devices/usb-ttyACM2/1-1:1.0 and the IDs are in
    // devices/usb-ttyACM2.
    const fs::path usb = m_root / "devices" / ("usb-" + tty);
    fs::create_directories(usb / "1-1:1.0");
    std::ofstream(usb / "idVendor") << vendor << "\n";
    std::ofstream(usb / "idProduct") << product << "\n";
    fs::create_directories(m_root / "class" / "tty" / tty);
    fs::create_directory_symlink(usb / "1-1:1.0", m_root / "class" / "tty" / tty / "device");
  }
  // With no device link there is no USB identity to read.
  void AddPlainTty(const std::string& tty) { fs::create_directories(m_root / "class" / "tty" / tty); }
  const fs::path& Root() const { return m_root; }

 private:
  fs::path m_root;
};

// The upper-case 03EB must match too, and ttyACM2 must precede ttyACM10, which plain text order
// would reverse.
TEST(UsbMonitorScan, SysfsFindsOnlyTheMonitorsIdentityInNaturalOrder) {
  SysfsTree sys;
  sys.AddUsbTty("ttyACM10", "03eb", "6124");
  sys.AddUsbTty("ttyACM2", "03EB", "6124");
  sys.AddUsbTty("ttyACM0", "03eb", "6119");  // another Atmel device
  sys.AddUsbTty("ttyUSB0", "0403", "6001");
  sys.AddPlainTty("ttyS0");
  EXPECT_EQ(FindSysfsMonitorTtys(sys.Root(), "/dev"), (std::vector<std::string>{"/dev/ttyACM2", "/dev/ttyACM10"}));
}

TEST(UsbMonitorScan, MissingSysfsFindsNothing) {
  EXPECT_TRUE(FindSysfsMonitorTtys("/nonexistent/sys", "/dev").empty());
}

// Blanks around an entry go, those inside a path stay, and the order given is kept: COM9 before
// COM5.
TEST(UsbMonitorScan, PortListSplitsOnSemicolonsAndDropsBlanks) {
  EXPECT_EQ(SplitPortList(" COM9; COM5;;  "), (std::vector<std::string>{"COM9", "COM5"}));
  EXPECT_EQ(SplitPortList("/tmp/a b/ttyACM-sim"), (std::vector<std::string>{"/tmp/a b/ttyACM-sim"}));
  EXPECT_TRUE(SplitPortList("").empty());
}

TEST(UsbMonitorScan, ConfiguredPortsThatExistAreListedAsMonitors) {
  SysfsTree sys;  // only for a temporary folder
  const fs::path link = sys.Root() / "ttyACM-sim";
  // An empty regular file is enough here, as the test needs the path only to exist.
  std::ofstream(link) << "";
  const std::string list = link.string() + ";" + (sys.Root() / "gone").string() + ";" + link.string();
  ::setenv(kSambaPortsVariable, list.c_str(), 1);
  // Monitors really attached to the machine may be listed as well, so the checks below count this
  // path and look at the last entry instead of expecting one port.
  const std::vector<MonitorPort> ports = ScanUsbMonitors();
  ::unsetenv(kSambaPortsVariable);
  // The variable is already unset here, so a fatal failure cannot leak it into later tests.
  ASSERT_FALSE(ports.empty());
  EXPECT_EQ(std::count_if(ports.begin(), ports.end(), [&](const MonitorPort& p) { return p.path == link.string(); }), 1)
      << "a port named twice is listed once; a missing one not at all";
  const MonitorPort& last = ports.back();
  EXPECT_EQ(last.path, link.string());
  // The number is the port's index: ARM0 when it is alone, ARM2 when two others come before it.
  EXPECT_EQ(last.name, "\\usb\\ARM" + std::to_string(ports.size() - 1));
  EXPECT_EQ(FindMonitorPath(ports, last.name), link.string());
  // Lookup ignores case, and an unknown name gives an empty path.
  EXPECT_EQ(FindMonitorPath(ports, "\\USB\\arm" + std::to_string(ports.size() - 1)), link.string());
  EXPECT_EQ(FindMonitorPath(ports, "\\usb\\ARM99"), "");
  EXPECT_TRUE(IsUsbMonitorName("\\usb\\ARM0"));
  EXPECT_FALSE(IsUsbMonitorName("/dev/ttyACM0"));
  EXPECT_FALSE(IsUsbMonitorName("\\usb\\"));
}

}  // namespace
}  // namespace castorel
