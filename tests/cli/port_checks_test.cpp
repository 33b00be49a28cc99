// The port checks against sysfs and proc trees made for the test: a USB serial adapter of
// another kind, the boot monitor, a port without USB parent, a declared monitor, and terminals
// in use.

#include "cli/port_checks_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

class FakeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "castorel-ports-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    struct stat info {};
    ASSERT_EQ(::stat(kPort, &info), 0);
    device_ = info.st_rdev;
    system_.sysfsRoot = root_ / "sys";
    system_.procRoot = root_ / "proc";
    fs::create_directories(system_.procRoot);
    fs::create_directories(system_.sysfsRoot / "dev" / "char");
  }
  void TearDown() override { fs::remove_all(root_); }

  // <sys>/dev/char/M:N -> the tty's folder below a USB device with this identity (or none).
  void PlaceTty(const std::string& vendor, const std::string& product) {
    const fs::path usb = system_.sysfsRoot / "devices" / "pci0000:00" / "usb1" / "1-2";
    const fs::path tty = usb / "1-2:1.0" / "ttyUSB0" / "tty" / "ttyUSB0";
    fs::create_directories(tty);
    if (!vendor.empty()) {
      std::ofstream(usb / "idVendor") << vendor << "\n";
      std::ofstream(usb / "idProduct") << product << "\n";
    }
    fs::create_directory_symlink(tty, CharLink());
  }
  fs::path CharLink() const {
    return system_.sysfsRoot / "dev" / "char" / (std::to_string(major(device_)) + ":" + std::to_string(minor(device_)));
  }
  // A process whose stat names `terminal` as its controlling terminal, in the kernel's encoding.
  void PlaceProcess(int pid, const std::string& command, dev_t terminal) {
    fs::create_directories(system_.procRoot / std::to_string(pid));
    const unsigned long long encoded = (minor(terminal) & 0xFFu) |
                                       (static_cast<unsigned long long>(major(terminal)) << 8) |
                                       (static_cast<unsigned long long>(minor(terminal) & ~0xFFu) << 12);
    std::ofstream(system_.procRoot / std::to_string(pid) / "stat")
        << pid << " (" << command << ") S 1 " << pid << " " << pid << " " << encoded << " 0 4194560\n";
  }

  // Any character device serves: the checks look at its number, never open it.
  static constexpr const char* kPort = "/dev/null";
  fs::path root_;
  dev_t device_{};
  PortCheckSystem system_;
};

TEST_F(FakeSystem, AUsbPortOfAnotherKindIsRefusedByItsIdentity) {
  PlaceTty("0403", "6001");
  EXPECT_EQ(UsbParentOf(system_.sysfsRoot, device_)->vendor, "0403");
  EXPECT_EQ(PortRefusal(kPort, system_, false),
            "/dev/null is 0403:6001, not a boot monitor (03eb:6124); use --any-port to try it anyway");
  EXPECT_EQ(PortRefusal(kPort, system_, true), "") << "--any-port";
  system_.monitorPorts = {"/nonexistent", kPort};
  EXPECT_EQ(PortRefusal(kPort, system_, false), "") << "declared a monitor";
}

TEST_F(FakeSystem, TheBootMonitorAndPortsWithoutUsbParentAreTaken) {
  EXPECT_FALSE(UsbParentOf(system_.sysfsRoot, device_)) << "no sysfs entry: a pty";
  EXPECT_EQ(PortRefusal(kPort, system_, false), "");
  PlaceTty("", "");
  EXPECT_FALSE(UsbParentOf(system_.sysfsRoot, device_)) << "a virtual tty";
  EXPECT_EQ(PortRefusal(kPort, system_, false), "");
  fs::remove(CharLink());
  PlaceTty("03EB", "6124");
  EXPECT_EQ(PortRefusal(kPort, system_, false), "");
  EXPECT_EQ(PortRefusal("/nonexistent/ttyACM0", system_, false), "") << "left to the open";
}

TEST_F(FakeSystem, ATerminalInUseIsRefusedEvenWithAnyPort) {
  PlaceProcess(4321, "bash (login) ", makedev(136, 3));
  PlaceProcess(77, "sleep", device_);
  const std::vector<TerminalOwner> owners = ControllingTerminals(system_.procRoot);
  ASSERT_EQ(owners.size(), 2u);
  EXPECT_EQ(PortRefusal(kPort, system_, true),
            "/dev/null is the terminal of process 77 (sleep), not a boot monitor's port");
  const auto bash = std::find_if(owners.begin(), owners.end(), [](const TerminalOwner& o) { return o.pid == 4321; });
  ASSERT_NE(bash, owners.end());
  EXPECT_EQ(bash->terminal, makedev(136, 3));
  EXPECT_EQ(bash->command, "bash (login) ");
  // Numbers past 255 use the high minor bits.
  PlaceProcess(5, "tmux", makedev(136, 300));
  bool found = false;
  for (const TerminalOwner& owner : ControllingTerminals(system_.procRoot))
    found |= owner.terminal == makedev(136, 300);
  EXPECT_TRUE(found);
  EXPECT_EQ(PortRefusal("/dev/tty", system_, true),
            "/dev/tty is this program's own terminal, not a boot monitor's port");
}

TEST(DeviceKey, NamesOfOneDeviceAgree) {
  EXPECT_EQ(DeviceKey("/dev/null"), DeviceKey("/dev/../dev/null"));
  EXPECT_NE(DeviceKey("/dev/null"), DeviceKey("/dev/zero"));
  EXPECT_EQ(DeviceKey("/nonexistent/a/../b"), DeviceKey("/nonexistent/b"));
}

}  // namespace
}  // namespace castorel::cli
