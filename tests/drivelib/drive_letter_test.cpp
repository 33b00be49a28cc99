// GetNuvraDrives.dll as the program uses it: loaded by path, export looked up by its
// plain name, asked against the session's drive E: (removable, labelled).
#include "drivelib/drive_match.h"
#include "tests/wine/wine_session.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace castorel::testing {
namespace {

using DriveLetterFunction = int (*)();

constexpr const wchar_t* kSettingKey = L"Software\\Velkora\\Castorel";

class DriveLetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = WineSession::FromEnvironment();
    ASSERT_TRUE(session_.HasUsbDrive()) << "not run through scripts/wine-run";
    ASSERT_TRUE(SameVolumeLabel(session_.usbLabel, kDefaultDeviceDriveLabel))
        << "the session's drive must carry the default label";
    const std::wstring path = WindowsPathOfLinux(CASTOREL_PROGRAM_DIR_LINUX) + L"\\GetNuvraDrives.dll";
    library_ = LoadLibraryW(path.c_str());
    ASSERT_NE(library_, nullptr) << "error " << GetLastError();
    query_ =
        reinterpret_cast<DriveLetterFunction>(reinterpret_cast<void*>(GetProcAddress(library_, "GetNuvraDriveLetter")));
    ASSERT_NE(query_, nullptr) << "export not found under its plain name";
    ClearSettings();
  }
  void TearDown() override {
    ClearSettings();
    if (library_) FreeLibrary(library_);
  }

  static void ClearSettings() {
    SetEnvironmentVariableW(L"CASTOREL_DRIVE_LABEL", nullptr);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingKey, L"DriveLabel");
  }
  static void SetRegistryLabel(const std::wstring& label) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kSettingKey, L"DriveLabel", REG_SZ, label.c_str(),
                              static_cast<DWORD>((label.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  WineSession session_;
  HMODULE library_ = nullptr;
  DriveLetterFunction query_ = nullptr;
};

TEST_F(DriveLetterTest, AnswersTheLabelledDriveAsConfigured) {
  struct Case {
    const char* what;
    const wchar_t* environment;  // nullptr: unset
    const wchar_t* registry;     // nullptr: no value
    bool found;
  };
  const Case cases[] = {
      {"default label", nullptr, nullptr, true},
      {"environment, other case", L"nuvra", nullptr, true},
      {"environment names another label", L"BACKUP", nullptr, false},
      {"registry names another label", nullptr, L"BACKUP", false},
      {"registry names the label", nullptr, L"NUVRA", true},
      {"environment wins over registry", L"NUVRA", L"BACKUP", true},
      {"empty environment falls back", L"", L"BACKUP", false},
  };
  for (const Case& c : cases) {
    ClearSettings();
    if (c.environment) SetEnvironmentVariableW(L"CASTOREL_DRIVE_LABEL", c.environment);
    if (c.registry) SetRegistryLabel(c.registry);
    const int answer = query_();
    EXPECT_EQ(answer, c.found ? static_cast<int>(session_.usbDrive) : 0) << c.what;
  }
}

TEST_F(DriveLetterTest, AnswersZeroWhileTheDriveIsPulled) {
  ASSERT_EQ(query_() & 0xFF, static_cast<int>(session_.usbDrive));
  {
    UnpluggedDrive unplugged(session_);
    EXPECT_EQ(query_(), 0);
    unplugged.Replug();
    EXPECT_EQ(query_() & 0xFF, static_cast<int>(session_.usbDrive)) << "not found again";
  }
}

}  // namespace
}  // namespace castorel::testing
