// "Update Bluetooth": the copy onto the device's drive (checked in the Linux folder
// behind E:), the restart message after the button is disabled, a missing feature
// pack, and the button waiting for the drive.
#include "tests/app/castorel_ui.h"
#include "tests/wine/wine_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace castorel::ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Compared through Ascii(), which spells each carriage return as a visible \r, so a failed
// comparison shows them.
const wchar_t kRestartMessage[] = L"Switch your NUVRA off and on again\r\rand wait for the update to complete";

// The drive folder is cleared before and after each test, because the tests judge by what lies in
// system/. A leftover file there could pass for a fresh copy or bring up the overwrite question.
class Bluetooth : public ::testing::Test {
 protected:
  void SetUp() override {
    m_session = testing::WineSession::FromEnvironment();
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // for the drive again.
    ASSERT_TRUE(m_session.HasUsbDrive()) << "not run through scripts/wine-run";
    testing::ClearDriveFolder(m_session);
  }
  void TearDown() override {
    if (m_session.HasUsbDrive()) testing::ClearDriveFolder(m_session);
  }
  fs::path SystemFolder() const { return fs::path(m_session.usbDir) / L"system"; }

  testing::WineSession m_session;
};

// The files are read while the restart message is still open, so the copy has to be complete
// before the program shows it.
TEST_F(Bluetooth, CopiesBothFilesIntoSystemThenAsksForARestart) {
  FixtureFolder folder("bluetooth_copy");
  WriteCatalogue(folder, {"VI640_3_1_2"});
  RunningCastorel castorel = StartCastorel(folder);
  ASSERT_NE(castorel.view, nullptr);
  HWND button = FindControl(castorel.view, kUpdateBluetoothButton);
  ASSERT_TRUE(IsEnabled(button)) << "drive present at start-up, button still disabled";

  Click(button);
  MessageBoxSeen box = castorel.program.WaitForMessageBox();
  ASSERT_TRUE(box) << "no restart message";
  EXPECT_EQ(Ascii(box.text), Ascii(kRestartMessage));
  EXPECT_FALSE(IsEnabled(button)) << "button enabled while the restart message shows";
  // WriteCatalogue made the sources from the same names and sizes, 300 and 200 bytes, so a swapped
  // or shortened copy fails here.
  EXPECT_EQ(ReadBytes(SystemFolder() / L"BT_1_2_3.DFU"), ImageBytes("BT_1_2_3", 300));
  EXPECT_EQ(ReadBytes(SystemFolder() / L"FP_4_5_6.FPU"), ImageBytes("FP_4_5_6", 200));

  ASSERT_TRUE(castorel.program.Dismiss(box));
  // The button has to stay disabled once the message is gone: one update per run of the program.
  EXPECT_FALSE(IsEnabled(button)) << "button enabled again after one update";
  EXPECT_TRUE(castorel.program.MessageBoxes().empty());
}

// Declining both questions must leave the old files untouched, yet the restart message is still
// expected.
TEST_F(Bluetooth, AsksBeforeReplacingAndStillAsksForARestartWhenDeclined) {
  FixtureFolder folder("bluetooth_replace");
  WriteCatalogue(folder, {"VI640_3_1_2"});
  const std::string old = "older update file";
  // Both names must exist before the click, or the shell has nothing to ask about.
  fs::create_directories(SystemFolder());
  for (const wchar_t* name : {L"BT_1_2_3.DFU", L"FP_4_5_6.FPU"}) {
    std::ofstream(SystemFolder() / name, std::ios::binary) << old;
  }
  RunningCastorel castorel = StartCastorel(folder);
  ASSERT_NE(castorel.view, nullptr);
  HWND button = FindControl(castorel.view, kUpdateBluetoothButton);
  ASSERT_TRUE(IsEnabled(button));

  Click(button);
  // The shell asks once per file (Wine's own question box); decline each.
  int questions = 0;
  // The loop ends when no question comes for 3 seconds, so a passing run spends that time after
  // the second one.
  while (HWND question = castorel.program.WaitForDialog(L"Confirm file overwrite", 3000ms)) {
    ++questions;
    // Posted as the No button's own click notification, so the test does not wait inside the
    // question's handler.
    PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(question, IDNO)));
    // Without this wait the next turn could find the same window again and count it twice.
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(question); })) << "the question stayed";
    // Ends the loop if the question keeps coming back.
    ASSERT_LE(questions, 2);
  }
  EXPECT_EQ(questions, 2) << "replaced without asking";

  MessageBoxSeen box = castorel.program.WaitForMessageBox();
  ASSERT_TRUE(box) << "no restart message after declining";
  EXPECT_EQ(Ascii(box.text), Ascii(kRestartMessage));
  EXPECT_FALSE(IsEnabled(button));
  // The 17 bytes of the old text, in the form ReadBytes returns.
  const std::vector<std::uint8_t> kept(old.begin(), old.end());
  EXPECT_EQ(ReadBytes(SystemFolder() / L"BT_1_2_3.DFU"), kept);
  EXPECT_EQ(ReadBytes(SystemFolder() / L"FP_4_5_6.FPU"), kept);
  ASSERT_TRUE(castorel.program.Dismiss(box));
}

// The DFU file is present and only the FPU file is absent, so this also shows that the file that
// does exist is not copied alone.
TEST_F(Bluetooth, MissingFeaturePackReportsAnImproperArgumentAndCopiesNothing) {
  FixtureFolder folder("bluetooth_no_fpu");
  WriteCatalogue(folder, {"VI640_3_1_2"}, /*withFeaturePack=*/false);
  RunningCastorel castorel = StartCastorel(folder);
  ASSERT_NE(castorel.view, nullptr);
  HWND button = FindControl(castorel.view, kUpdateBluetoothButton);
  ASSERT_TRUE(WaitFor([&] { return IsEnabled(button); }, 3000ms));

  Click(button);
  MessageBoxSeen box = castorel.program.WaitForMessageBox();
  ASSERT_TRUE(box) << "no message";
  EXPECT_EQ(Ascii(box.text), "Encountered an improper argument.");
  ASSERT_TRUE(castorel.program.Dismiss(box));

  // Nothing may follow: no restart message, no copy, the button still usable.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(castorel.program.MessageBoxes().empty());
  // SetUp cleared the drive, so a system folder found now could only come from this run.
  EXPECT_FALSE(fs::exists(SystemFolder())) << "something was copied";
  EXPECT_TRUE(IsEnabled(button));
}

TEST_F(Bluetooth, ButtonWaitsForTheDriveAndIsEnabledSoonAfterItComes) {
  FixtureFolder folder("bluetooth_drive_poll");
  WriteCatalogue(folder, {"VI640_3_1_2"});
  // Made before the launch, so the program starts without a drive. Being declared first, it is
  // also destroyed after the program has been ended.
  testing::UnpluggedDrive unplugged(m_session);
  RunningCastorel castorel = StartCastorel(folder);
  ASSERT_NE(castorel.view, nullptr);
  HWND button = FindControl(castorel.view, kUpdateBluetoothButton);
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(IsEnabled(button));
  std::this_thread::sleep_for(1500ms);  // at least one poll that finds nothing
  EXPECT_FALSE(IsEnabled(button));

  unplugged.Replug();
  // Taken after Replug returns, so the printed latency leaves out the replugging itself. WaitFor
  // probes about every 20 ms, which limits how fine the figure is.
  const auto plugged = std::chrono::steady_clock::now();
  // The poll runs once a second; the bound here only guards against never.
  ASSERT_TRUE(WaitFor([&] { return IsEnabled(button); }, 5000ms)) << "drive never noticed";
  const auto latency =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - plugged);
  std::printf("button enabled %lld ms after the drive came\n", static_cast<long long>(latency.count()));
}

TEST_F(Bluetooth, DriveAttachedWhileTheWizardIsOpenEnablesTheButtonBehindIt) {
  FixtureFolder folder("bluetooth_poll_behind_wizard");
  WriteCatalogue(folder, {"VI640_3_1_2"});
  testing::UnpluggedDrive unplugged(m_session);
  RunningCastorel castorel = StartCastorel(folder);
  ASSERT_NE(castorel.view, nullptr);
  HWND button = FindControl(castorel.view, kUpdateBluetoothButton);

  // Click only posts the press, so the test goes on while the wizard is open.
  Click(FindControl(castorel.view, kUpdateFirmwareButton));
  HWND wizard = castorel.program.WaitForDialog(L"Waiting for Bootloader...");
  ASSERT_NE(wizard, nullptr) << "the update wizard did not open";
  // The drive comes only once the wizard is up, so the button can be enabled only by a poll that
  // runs behind it.
  unplugged.Replug();
  EXPECT_TRUE(WaitFor([&] { return IsEnabled(button); }, 5000ms)) << "no poll behind the wizard";
  EXPECT_TRUE(IsWindow(wizard)) << "the wizard closed by itself";
}

}  // namespace
}  // namespace castorel::ui
