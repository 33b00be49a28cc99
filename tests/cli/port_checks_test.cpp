// The port checks against sysfs and proc trees made for the test: a USB serial adapter of
// another kind, the boot monitor, a port without USB parent, a declared monitor, and terminals
// in use.

#include "cli/platform/port_checks_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

// Builds small sysfs and proc trees in a temporary folder, keyed by the real device number of
// kPort, so that a check on that port finds its entries in the made-up trees. Both start empty; a
// test adds what it needs with PlaceTty and PlaceProcess before asking for a verdict.
class FakeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and the root is
    // taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "castorel-ports-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    struct stat info {};
    ASSERT_EQ(::stat(kPort, &info), 0);
    // st_rdev is the number of the device the node stands for; st_dev would be that of the file
    // system holding the node.
    m_device = info.st_rdev;
    m_system.sysfsRoot = m_root / "sys";
    m_system.procRoot = m_root / "proc";
    fs::create_directories(m_system.procRoot);
    // The folder must exist before PlaceTty, as making a symlink does not create its parents.
    fs::create_directories(m_system.sysfsRoot / "dev" / "char");
  }
  void TearDown() override { fs::remove_all(m_root); }

  // <sys>/dev/char/M:N -> the tty's folder below a USB device with this identity (or none).
  void PlaceTty(const std::string& vendor, const std::string& product) {
    const fs::path usb = m_system.sysfsRoot / "devices" / "pci0000:00" / "usb1" / "1-2";
    // The identity files lie four levels above this folder, so a lookup starting at the tty has to
    // climb to find them.
    const fs::path tty = usb / "1-2:1.0" / "ttyUSB0" / "tty" / "ttyUSB0";
    fs::create_directories(tty);
    // An empty vendor leaves out both identity files, which gives a tty with a sysfs entry but no
    // USB parent.
    if (!vendor.empty()) {
      std::ofstream(usb / "idVendor") << vendor << "\n";
      std::ofstream(usb / "idProduct") << product << "\n";
    }
    // Throws if the link is already there, so a test that places a second tty must remove
    // CharLink() first.
    fs::create_directory_symlink(tty, CharLink());
  }
  // On Linux /dev/null is 1:3, so the link is <sys>/dev/char/1:3.
  fs::path CharLink() const {
    return m_system.sysfsRoot / "dev" / "char" /
           (std::to_string(major(m_device)) + ":" + std::to_string(minor(m_device)));
  }
  // A process whose stat names `terminal` as its controlling terminal, in the kernel's encoding.
  void PlaceProcess(int pid, const std::string& command, dev_t terminal) {
    fs::create_directories(m_system.procRoot / std::to_string(pid));
    // The low eight minor bits stay at the bottom, the major starts at bit 8, and the remaining
    // minor bits move up by 12. For 136:300, minor 0x12C splits into 0x2C and 0x100, giving 0x2C +
    // 0x8800 + 0x100000 = 0x10882C.
    const unsigned long long encoded = (minor(terminal) & 0xFFu) |
                                       (static_cast<unsigned long long>(major(terminal)) << 8) |
                                       (static_cast<unsigned long long>(minor(terminal) & ~0xFFu) << 12);
    // The terminal is the fifth field after the command's closing parenthesis, behind the state,
    // parent, group and session.
    std::ofstream(m_system.procRoot / std::to_string(pid) / "stat")
        << pid << " (" << command << ") S 1 " << pid << " " << pid << " " << encoded << " 0 4194560\n";
  }

  // Any character device serves: the checks look at its number, never open it.
  static constexpr const char* kPort = "/dev/null";
  fs::path m_root;
  dev_t m_device{};
  PortCheckSystem m_system;
};

TEST_F(FakeSystem, AUsbPortOfAnotherKindIsRefusedByItsIdentity) {
  PlaceTty("0403", "6001");
  EXPECT_EQ(UsbParentOf(m_system.sysfsRoot, m_device)->vendor, "0403");
  EXPECT_EQ(PortRefusal(kPort, m_system, false),
            "/dev/null is 0403:6001, not a boot monitor (03eb:6124); use --any-port to try it anyway");
  EXPECT_EQ(PortRefusal(kPort, m_system, true), "") << "--any-port";
  // The first entry does not exist, so the check must go on past it to reach the match.
  m_system.monitorPorts = {"/nonexistent", kPort};
  EXPECT_EQ(PortRefusal(kPort, m_system, false), "") << "declared a monitor";
}

TEST_F(FakeSystem, TheBootMonitorAndPortsWithoutUsbParentAreTaken) {
  EXPECT_FALSE(UsbParentOf(m_system.sysfsRoot, m_device)) << "no sysfs entry: a pty";
  EXPECT_EQ(PortRefusal(kPort, m_system, false), "");
  PlaceTty("", "");
  EXPECT_FALSE(UsbParentOf(m_system.sysfsRoot, m_device)) << "a virtual tty";
  EXPECT_EQ(PortRefusal(kPort, m_system, false), "");
  // Only the link goes; the device folder stays, and the next call adds the identity files to it.
  fs::remove(CharLink());
  // Upper case on purpose: the identity must match 03eb whatever the case of its letters.
  PlaceTty("03EB", "6124");
  EXPECT_EQ(PortRefusal(kPort, m_system, false), "");
  EXPECT_EQ(PortRefusal("/nonexistent/ttyACM0", m_system, false), "") << "left to the open";
}

TEST_F(FakeSystem, ATerminalInUseIsRefusedEvenWithAnyPort) {
  // The command itself holds spaces and parentheses, so a reader that stops at the first ")" would
  // take the wrong fields.
  PlaceProcess(4321, "bash (login) ", makedev(136, 3));
  PlaceProcess(77, "sleep", m_device);
  const std::vector<TerminalOwner> owners = ControllingTerminals(m_system.procRoot);
  ASSERT_EQ(owners.size(), 2u);
  EXPECT_EQ(PortRefusal(kPort, m_system, true),
            "/dev/null is the terminal of process 77 (sleep), not a boot monitor's port");
  // Looked up by pid because a folder listing has no promised order.
  const auto bash = std::find_if(owners.begin(), owners.end(), [](const TerminalOwner& o) { return o.pid == 4321; });
  ASSERT_NE(bash, owners.end());
  EXPECT_EQ(bash->terminal, makedev(136, 3));
  EXPECT_EQ(bash->command, "bash (login) ");
  // Numbers past 255 use the high minor bits.
  PlaceProcess(5, "tmux", makedev(136, 300));
  bool found = false;
  for (const TerminalOwner& owner : ControllingTerminals(m_system.procRoot))
    found |= owner.terminal == makedev(136, 300);
  EXPECT_TRUE(found);
  // None of the placed processes holds /dev/tty, so this refusal does not come from the list of
  // owners.
  EXPECT_EQ(PortRefusal("/dev/tty", m_system, true),
            "/dev/tty is this program's own terminal, not a boot monitor's port");
}

// The programs besides this one that have the port open are named from their fd folders; one
// whose folder cannot be read leaves the list incomplete.
TEST_F(FakeSystem, TheProgramsHoldingAPortAreNamedWhereTheyCanBeSeen) {
  const auto place = [&](const std::string& pid, const std::string& command, const std::vector<const char*>& files) {
    const fs::path process = m_system.procRoot / pid;
    fs::create_directories(process / "fd");
    std::ofstream(process / "comm") << command << "\n";
    for (std::size_t fd = 0; fd < files.size(); ++fd)
      fs::create_symlink(files[fd], process / "fd" / std::to_string(fd));
  };
  place("100", "picocom", {"/dev/zero", kPort});
  place("101", "bash", {"/dev/zero", "/dev/zero"});
  place(std::to_string(::getpid()), "castorel", {kPort});
  place("self", "castorel", {kPort});
  PortHolders holders = FindPortHolders(kPort, m_system.procRoot);
  EXPECT_EQ(holders.programs, std::vector<std::string>{"picocom (pid 100)"}) << "this program itself is not named";
  EXPECT_TRUE(holders.complete);

  // A folder that cannot be listed (another user's process, unless we are root).
  fs::create_directories(m_system.procRoot / "103");
  std::ofstream(m_system.procRoot / "103" / "fd") << "";
  holders = FindPortHolders(kPort, m_system.procRoot);
  EXPECT_EQ(holders.programs, std::vector<std::string>{"picocom (pid 100)"});
  EXPECT_FALSE(holders.complete);

  EXPECT_TRUE(FindPortHolders("/nonexistent/ttyACM0", m_system.procRoot).programs.empty());
}

// The consoles are refused by their numbers, --any-port or not; the serial ports that share
// their major number are not.
TEST_F(FakeSystem, ConsolesAreRefusedByTheirDeviceNumbers) {
  struct Case {
    unsigned major, minor;
    const char* kind;  // empty: not a console
  };
  const Case cases[] = {
      {5, 1, "the system console"},
      {5, 0, ""},  // /dev/tty: refused as the own terminal instead
      {5, 2, ""},  // /dev/ptmx
      {4, 0, "the virtual console in use"},
      {4, 1, "virtual console 1"},
      {4, 63, "virtual console 63"},
      {4, 64, ""},  // ttyS0
      {4, 65, ""},
      {7, 0, "a virtual console's screen memory"},
      {7, 129, "a virtual console's screen memory"},  // vcsa1
      {136, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
    EXPECT_EQ(ConsoleDeviceKind(makedev(c.major, c.minor)), c.kind);
  }
  // Through the check itself, with nodes of those numbers where the machine lets us make them.
  for (const Case& c : cases) {
    if (c.kind[0] == '\0') continue;
    const fs::path node = m_root / ("node-" + std::to_string(c.major) + "-" + std::to_string(c.minor));
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(c.major, c.minor)) != 0) {
      GTEST_SKIP() << "cannot make device nodes here (" << std::strerror(errno) << ")";
    }
    EXPECT_EQ(PortRefusal(node.string(), m_system, true),
              node.string() + " is " + c.kind + ", not a boot monitor's port");
  }
}

TEST(DeviceKey, NamesOfOneDeviceAgree) {
  EXPECT_EQ(DeviceKey("/dev/null"), DeviceKey("/dev/../dev/null"));
  EXPECT_NE(DeviceKey("/dev/null"), DeviceKey("/dev/zero"));
  // Nothing exists here to take a device number from, so the names can agree only as paths, once
  // "a/.." is folded away.
  EXPECT_EQ(DeviceKey("/nonexistent/a/../b"), DeviceKey("/nonexistent/b"));
}

}  // namespace
}  // namespace castorel::cli
