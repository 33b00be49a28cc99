// CastorelBoot.dll and the programming thread against the simulated chip. The chip answers on
// COM9, which run_with_simulator.sh links to castorel-sim before it starts this program; the
// script also checks the chip's flash and reset afterwards.

#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "samba/com_boot_library.h"
#include "common/result_codes.h"
#include "tests/bootlib/raw_slots.h"
#include "tests/bootlib/test_support.h"
#include "tests/support/child_process_win32.h"

namespace {

using namespace bootlib_test;
using castorel::ComBootLibrary;

constexpr wchar_t kMonitorName[] = L"\\usb\\COM9";
// The simulator's default ID for the 512 KB chip: revision bits and SRAM size included.
constexpr std::uint32_t kSimulatedChipId = 0x270B0A40;

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class SimulatedChip : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(m_apartment.Hr()));
    ASSERT_EQ(CallServerExport("DllRegisterServer"), S_OK);
    ASSERT_TRUE(SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", L"COM9"));
    // The program runs from its own folder: applets\ is found relative to it.
    ASSERT_TRUE(SetCurrentDirectoryW(ProgramDir().c_str()));
  }

 private:
  ComApartment m_apartment;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new SimulatedChip);

class SlotsOnTheChip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_BootLibrary, nullptr, CLSCTX_ALL, IID_IBootLibrary, &object), S_OK);
  }
  void TearDown() override {
    if (object) static_cast<IUnknown*>(object)->Release();
  }
  void* object = nullptr;
};

TEST_F(SlotsOnTheChip, ScanNamesTheConfiguredPortAsAUsbMonitor) {
  ScanTable table;
  ASSERT_EQ(CallScan(object, table.names), S_OK);
  ASSERT_NE(table.names[0], nullptr);
  EXPECT_STREQ(table.names[0], "\\usb\\COM9");
  EXPECT_EQ(table.names[1], nullptr);
  EXPECT_TRUE(table.GuardsIntact());
}

TEST_F(SlotsOnTheChip, EveryOperationWorksOnTheMonitor) {
  std::int32_t handle = 0;
  std::int32_t error = -1;
  std::uint32_t value = 0;
  ASSERT_EQ(CallOpen(object, "\\usb\\COM9", &handle), S_OK);

  EXPECT_EQ(CallReadWord(object, handle, &value, 0xFFFFF240, &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value, kSimulatedChipId);

  // SRAM above the applet area's first words, so nothing of the run's layout is assumed.
  EXPECT_EQ(CallWriteWord(object, handle, 0xA5C3F00D, 0x00208000, &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(CallReadWord(object, handle, &value, 0x00208000, &error), S_OK);
  EXPECT_EQ(value, 0xA5C3F00Du);

  const std::uint8_t block[8] = {0x01, 0x02, 0x03, 0x04, 0xF0, 0xE0, 0xD0, 0xC0};
  EXPECT_EQ(CallWriteBlock(object, handle, 0x00208010, block, 8, &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(CallReadWord(object, handle, &value, 0x00208014, &error), S_OK);
  EXPECT_EQ(value, 0xC0D0E0F0u);

  // "bx lr": Go returns once the code is back in the monitor.
  EXPECT_EQ(CallWriteWord(object, handle, 0xE12FFF1E, 0x00208100, &error), S_OK);
  EXPECT_EQ(CallGo(object, handle, 0x00208100, &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(CallReadWord(object, handle, &value, 0xFFFFF240, &error), S_OK);
  EXPECT_EQ(value, kSimulatedChipId) << "the monitor did not answer after Go";

  EXPECT_EQ(CallClose(object, handle), S_OK);
  EXPECT_EQ(CallReadWord(object, handle, &value, 0xFFFFF240, &error), S_OK);
  EXPECT_EQ(error, castorel::DeviceError::kBadHandle);
}

struct ToolRun {
  std::optional<DWORD> exitCode;
  std::string output;  // stdout and stderr
};

// The command-line tool of this build on the same port.
ToolRun RunTool(const std::wstring& arguments) {
  wchar_t temp[MAX_PATH];
  EXPECT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::filesystem::path output = std::filesystem::path(temp) / L"castorel-tool-output.txt";
  const std::wstring tool = ProgramDir() + L"\\bin\\castorel-cli.exe";
  ToolRun run;
  run.exitCode = castorel::testing::RunWin32Process(castorel::testing::QuotedArgument(tool) + L" " + arguments,
                                                    std::chrono::seconds(60), {.output = output});
  std::ifstream file(output, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(file), {});
  return run;
}

// One port, one program, also under Wine, which lets a second opener of a COM port in: while
// the boot library holds the port the tool is turned away as busy, and gets in once it is closed.
TEST_F(SlotsOnTheChip, TheToolIsTurnedAwayAsBusyWhileTheLibraryHoldsThePort) {
  std::int32_t handle = 0;
  std::int32_t error = -1;
  std::uint32_t value = 0;
  ASSERT_EQ(CallOpen(object, "\\usb\\COM9", &handle), S_OK);
  ASSERT_EQ(CallReadWord(object, handle, &value, 0xFFFFF240, &error), S_OK);
  ASSERT_EQ(error, 0);

  const ToolRun refused = RunTool(L"info --port COM9");
  EXPECT_EQ(refused.exitCode, std::optional<DWORD>(1)) << refused.output;
  EXPECT_NE(refused.output.find("in use by another program (0xE007): COM9: in use by another program"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(CallReadWord(object, handle, &value, 0xFFFFF240, &error), S_OK);
  EXPECT_EQ(error, 0) << "the holder's link is undisturbed";

  EXPECT_EQ(CallClose(object, handle), S_OK);
  const ToolRun admitted = RunTool(L"info --port COM9");
  EXPECT_EQ(admitted.exitCode, std::optional<DWORD>(0)) << admitted.output;
  EXPECT_NE(admitted.output.find("AT91SAM7S512"), std::string::npos) << admitted.output;
}

TEST(ProgrammingRun, AMissingAppletEndsWithCode4BeforeTheChipIsTouched) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring empty = std::wstring(temp) + L"castorel-no-applet";
  CreateDirectoryW(empty.c_str(), nullptr);
  ASSERT_TRUE(SetCurrentDirectoryW(empty.c_str()));

  const std::vector<std::uint8_t> bytes(1024, 0x5A);
  const castorel::FirmwareView image{static_cast<std::int32_t>(bytes.size()), bytes.data()};
  RecordingPage page;
  page.deviceName = kMonitorName;
  page.firmware = &image;
  const DWORD result = page.RunProgrammingThread();
  ASSERT_TRUE(SetCurrentDirectoryW(ProgramDir().c_str()));

  EXPECT_EQ(result, 4u);
  EXPECT_EQ(page.QuestionNames(), (std::vector<std::string>{"GET_DEVICE_NAME", "GET_FIRMWARE"}));
  const std::vector<const PageEvent*> notices = page.Notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0]->name, "SET_CHIP_ID");
  EXPECT_EQ(notices[0]->wParam, kSimulatedChipId);
  EXPECT_EQ(notices[1]->name, "PROGRAMMING_DONE");
  EXPECT_EQ(notices[1]->wParam, 4u);
  EXPECT_EQ(notices[1]->lParam, 0);  // the chip ID read's HRESULT
}

// Last, since it resets the chip. The image comes from the script, which compares the flash.
TEST(ProgrammingRun, TheThreadWritesTheImageAndReportsEachStep) {
  const std::string imagePath = Setting("CASTOREL_TEST_IMAGE");
  ASSERT_FALSE(imagePath.empty()) << "run through run_with_simulator.sh";
  std::ifstream file(std::filesystem::path(WindowsPath(imagePath)), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_GT(bytes.size(), 0u);
  const castorel::FirmwareView image{static_cast<std::int32_t>(bytes.size()), bytes.data()};

  RecordingPage page;
  page.deviceName = kMonitorName;
  page.firmware = &image;
  const DWORD result = page.RunProgrammingThread(std::chrono::seconds(180));

  EXPECT_EQ(result, 0u);
  EXPECT_EQ(page.QuestionNames(), (std::vector<std::string>{"GET_DEVICE_NAME", "GET_FIRMWARE"}));
  const std::vector<const PageEvent*> notices = page.Notices();
  ASSERT_GE(notices.size(), 3u);
  EXPECT_EQ(notices.front()->name, "SET_CHIP_ID");
  EXPECT_EQ(notices.front()->wParam, kSimulatedChipId);

  // Steps: bytes written so far, rising, over the image size; the last one is the whole image.
  std::uintptr_t previous = 0;
  for (std::size_t i = 1; i + 1 < notices.size(); ++i) {
    const PageEvent& step = *notices[i];
    ASSERT_EQ(step.name, "PROGRAM_STEP");
    EXPECT_GT(step.wParam, previous);
    EXPECT_EQ(step.lParam, static_cast<std::intptr_t>(bytes.size()));
    previous = step.wParam;
  }
  EXPECT_GT(notices.size(), 4u) << "the image should need several chunks";
  EXPECT_EQ(previous, bytes.size());

  const PageEvent& done = *notices.back();
  EXPECT_EQ(done.name, "PROGRAMMING_DONE");
  EXPECT_EQ(done.wParam, 0u);
  EXPECT_EQ(done.lParam, 0);
}

}  // namespace
