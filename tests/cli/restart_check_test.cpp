// The restart check's Linux side over a made-up sysfs tree: the monitor's USB device found from
// its tty's device number, and the model's own device watched for at that USB path.

#include "cli/flash/restart_check_posix.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RestartCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/castorel-restart-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    m_root = name;
  }
  void TearDown() override { fs::remove_all(m_root); }

  // A USB device at bus path `port` with the IDs, its first interface holding a tty whose
  // device number links to it as the kernel lays it out.
  fs::path Plant(const std::string& port, const std::string& vendor, const std::string& product,
                 const std::string& tty = "", dev_t number = 0) {
    const fs::path device = m_root / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" / port;
    fs::create_directories(device / (port + ":1.0"));
    Write(device / "idVendor", vendor);
    Write(device / "idProduct", product);
    fs::create_directories(m_root / "bus" / "usb" / "devices");
    const fs::path busLink = m_root / "bus" / "usb" / "devices" / port;
    if (!fs::is_symlink(busLink)) fs::create_directory_symlink(device, busLink);
    if (!tty.empty()) {
      const fs::path ttyDir = device / (port + ":1.0") / "tty" / tty;
      fs::create_directories(ttyDir);
      fs::create_directories(m_root / "dev" / "char");
      fs::create_directory_symlink(
          ttyDir, m_root / "dev" / "char" / (std::to_string(major(number)) + ":" + std::to_string(minor(number))));
    }
    return device;
  }
  static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }

  fs::path m_root;
};

TEST_F(RestartCheck, FindsTheMonitorsUsbDeviceFromItsTty) {
  Plant("1-2.3", "03eb", "6124", "ttyACM0", makedev(166, 0));
  const std::optional<UsbLocation> location = UsbLocationOf(m_root, makedev(166, 0));
  ASSERT_TRUE(location);
  EXPECT_EQ(location->name, "1-2.3");
  EXPECT_FALSE(UsbLocationOf(m_root, makedev(136, 4))) << "a pty has no USB device";
}

TEST_F(RestartCheck, TellsWhatCameBackAtThatPath) {
  struct Case {
    const char* name;
    std::string port, vendor, product;
    RestartState state;
    std::optional<DeviceType> model;
  };
  const Case cases[] = {
      {"the model", "1-2.3", "2fe3", "0640", RestartState::kConfirmed, kDeviceVI640},
      {"the other model", "1-2.3", "2fe3", "0680", RestartState::kConfirmed, kDeviceVI680},
      {"another maker", "1-2.3", "1234", "0640", RestartState::kNotSeen, std::nullopt},
      {"the monitor still there", "1-2.3", "03eb", "6124", RestartState::kNotSeen, std::nullopt},
      {"on another port", "1-2.4", "2fe3", "0640", RestartState::kNotSeen, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_root / "devices");
    fs::remove_all(m_root / "bus");
    Plant(c.port, c.vendor, c.product);
    const RestartFinding finding = WatchForRestart(m_root, {"1-2.3"}, 0x2FE3, 300ms);
    EXPECT_EQ(finding.state, c.state);
    EXPECT_EQ(finding.model, c.model);
    if (c.state == RestartState::kNotSeen) {
      EXPECT_DOUBLE_EQ(finding.seconds, 0.3);
    }
  }
}

// The monitor leaves, and the model's device appears some time later: the watch sees it and
// says how long it took.
TEST_F(RestartCheck, WaitsForADeviceThatComesLater) {
  const fs::path monitor = Plant("1-2.3", "03eb", "6124", "ttyACM0", makedev(166, 0));
  std::thread device([&] {
    std::this_thread::sleep_for(400ms);
    fs::remove_all(monitor);
    std::this_thread::sleep_for(200ms);
    fs::create_directories(monitor / "1-2.3:1.0" / "0003:2FE3:0680.0001" / "hidraw" / "hidraw0");
    Write(monitor / "idVendor", "2fe3");
    Write(monitor / "idProduct", "0680");
  });
  const RestartFinding finding = WatchForRestart(m_root, {"1-2.3"}, 0x2FE3, 5s);
  device.join();
  EXPECT_EQ(finding.state, RestartState::kConfirmed);
  EXPECT_EQ(finding.model, kDeviceVI680);
  EXPECT_GE(finding.seconds, 0.6);
  EXPECT_LT(finding.seconds, 4.0);
}

}  // namespace
}  // namespace castorel::cli

namespace castorel::cli {
namespace {

// The option's and the setting's text: seconds from 0 to an hour, decimals allowed.
TEST(RestartTimeout, ReadsSecondsAndRefusesTheRest) {
  using std::chrono::milliseconds;
  EXPECT_EQ(ParseRestartTimeout("15"), milliseconds(15000));
  EXPECT_EQ(ParseRestartTimeout(" 2.5 "), milliseconds(2500));
  EXPECT_EQ(ParseRestartTimeout("0"), milliseconds(0));
  EXPECT_EQ(ParseRestartTimeout("3600"), milliseconds(3600000));
  for (const char* bad : {"", "-1", "3601", "1e3", "inf", "nan", "1.2.3", ".", "ten", "5s"}) {
    EXPECT_FALSE(ParseRestartTimeout(bad)) << bad;
  }
}

}  // namespace
}  // namespace castorel::cli
