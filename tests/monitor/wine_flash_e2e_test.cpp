// The client's Win32 COM port under Wine, against castorel-sim behind COM9. Driven by
// wine_flash_e2e.sh, which starts the simulator for each phase and checks its flash dump.
//   CASTOREL_E2E_IMAGE, CASTOREL_E2E_APPLET: Linux paths of the image and the applet.

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "samba/programming_procedure.h"
#include "monitor/samba_client.h"

namespace castorel {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "/tmp/x" -> "Z:\tmp\x": Wine's drive for the Linux root.
std::string WindowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::vector<std::uint8_t> ReadBytes(const std::string& linuxPath) {
  std::ifstream in(WindowsPath(linuxPath), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Host final : public ProgrammingHost {
 public:
  Host(std::string device, const std::vector<std::uint8_t>& image)
      : m_device(std::move(device)), m_view{static_cast<std::int32_t>(image.size()), image.data()} {}
  std::optional<std::string> AskDeviceName() override { return m_device; }
  const FirmwareView* AskFirmware() override { return &m_view; }
  void ProgramStep(std::uint32_t written, std::uint32_t) override { lastStep = written; }
  void ProgrammingDone(std::int32_t, HResult) override {}
  std::uint32_t lastStep = 0;

 private:
  std::string m_device;
  FirmwareView m_view;
};

class Platform final : public ProgrammingPlatform {
 public:
  HResult InitializeCom() override { return kSOk; }
  void UninitializeCom() override {}
  std::unique_ptr<BootLibrary> CreateBootLibrary() override { return std::make_unique<SambaClient>(); }
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override {
    std::vector<std::uint8_t> applet = ReadBytes(Environment("CASTOREL_E2E_APPLET"));
    if (applet.empty()) return std::nullopt;
    return applet;
  }
};

std::vector<std::string> ScanNames() {
  SambaClient client;
  std::array<std::array<char, kScanNameBytes>, kScanSlots> buffers{};
  std::array<char*, kScanSlots> names{};
  for (int i = 0; i < kScanSlots; ++i) names[i] = buffers[i].data();
  EXPECT_EQ(client.Scan(names.data()), kSOk);
  std::vector<std::string> found;
  for (int i = 0; i < kScanSlots && names[i]; ++i) found.emplace_back(names[i]);
  return found;
}

TEST(WineFlash, ConfiguredPortIsScannedAndTheRunWritesTheImage) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", L"COM9"));
  const std::vector<std::string> names = ScanNames();
  ASSERT_EQ(names, std::vector<std::string>{"\\usb\\COM9"});

  const std::vector<std::uint8_t> image = ReadBytes(Environment("CASTOREL_E2E_IMAGE"));
  ASSERT_FALSE(image.empty());
  Host host(names.front(), image);
  Platform platform;
  EXPECT_EQ(RunProgramming(platform, host), ProgrammingResult::kSuccess);
  EXPECT_EQ(host.lastStep, image.size());
}

TEST(WineFlash, StalledMonitorEndsTheRunWithATimeout) {
  const std::vector<std::uint8_t> image = ReadBytes(Environment("CASTOREL_E2E_IMAGE"));
  ASSERT_FALSE(image.empty());
  Host host("COM9", image);
  Platform platform;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgramming(platform, host), DeviceError::kTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "no hang on a silent port";
}

// A second opener is turned away by the port's lock, which every Castorel program takes, and on
// Windows also by share mode 0 (Wine does not enforce that on a COM port). Any spelling of the
// port names the same lock.
TEST(WineFlash, ASecondOpenerOfTheComPortIsTurnedAwayAsBusy) {
  PortOpenFailure failure;
  std::unique_ptr<SerialPort> holder = OpenSerialPort("COM9", &failure);
  ASSERT_NE(holder, nullptr) << failure.reason;

  for (const char* name : {"COM9", "\\\\.\\com9"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(OpenSerialPort(name, &failure), nullptr);
    EXPECT_TRUE(failure.busy);
    EXPECT_EQ(failure.reason, std::string(name) + ": in use by another program");
  }

  SambaClient client;
  std::int32_t handle = 0;
  ASSERT_EQ(client.Open("COM9", &handle), kSOk);
  std::uint32_t value = 0;
  std::int32_t error = 0;
  EXPECT_EQ(client.ReadWord(handle, &value, 0xFFFFF240, &error), kSOk);
  EXPECT_EQ(error, DeviceError::kPortBusy);
  EXPECT_EQ(client.FailureReason(handle), "COM9: in use by another program");
  client.Close(handle);

  holder.reset();
  EXPECT_NE(OpenSerialPort("COM9"), nullptr) << "free again once the holder closes";
}

// The simulator takes 2000 bytes a second (--link-rate): far more than that, sent under a one
// second limit, must end at the limit, not at a limit restarted by every partial write.
TEST(WineFlash, AWriteToADeviceTakingBytesSlowlyEndsAtItsDeadline) {
  std::unique_ptr<SerialPort> port = OpenSerialPort("COM9");
  ASSERT_NE(port, nullptr);
  const std::vector<std::uint8_t> filler(256 * 1024, 0);  // NULs between commands mean nothing
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port->Write(filler, std::chrono::milliseconds(1000)), PortStatus::kTimeout);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(900));
  // A limit restarted by each partial write took about 4 s here.
  EXPECT_LT(took, std::chrono::milliseconds(2500)) << "the limit was stretched";
}

TEST(WineFlash, AbsentDeviceIsNotScannedAndDoesNotOpen) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", L"COM9"));
  EXPECT_TRUE(ScanNames().empty());
  SambaClient client;
  std::int32_t handle = 0;
  ASSERT_EQ(client.Open("\\\\.\\COM9", &handle), kSOk);
  std::uint32_t value = 0;
  std::int32_t error = 0;
  EXPECT_EQ(client.ReadWord(handle, &value, 0xFFFFF240, &error), kSOk);
  EXPECT_EQ(error, DeviceError::kOpenFailed);
}

}  // namespace
}  // namespace castorel
