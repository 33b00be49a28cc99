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

// Loads the library anew for each test and removes both label settings before and after it, so
// neither a developer's own setting nor an earlier test decides the answer.
class DriveLetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_session = WineSession::FromEnvironment();
    ASSERT_TRUE(m_session.HasUsbDrive()) << "not run through scripts/wine-run";
    ASSERT_TRUE(SameVolumeLabel(m_session.usbLabel, kDefaultDeviceDriveLabel))
        << "the session's drive must carry the default label";
    // A full path, so a library of the same name elsewhere on the search path is not picked up.
    const std::wstring path = WindowsPathOfLinux(CASTOREL_PROGRAM_DIR_LINUX) + L"\\GetNuvraDrives.dll";
    m_library = LoadLibraryW(path.c_str());
    ASSERT_NE(m_library, nullptr) << "error " << GetLastError();
    m_query = reinterpret_cast<DriveLetterFunction>(
        reinterpret_cast<void*>(GetProcAddress(m_library, "GetNuvraDriveLetter")));
    ASSERT_NE(m_query, nullptr) << "export not found under its plain name";
    ClearSettings();
  }
  // Also runs when an assertion in SetUp failed, so the library handle may still be null here.
  void TearDown() override {
    ClearSettings();
    if (m_library) FreeLibrary(m_library);
  }

  // Passing nullptr removes the variable instead of setting it to an empty text. Results are
  // ignored because a setting that is already absent is fine.
  static void ClearSettings() {
    SetEnvironmentVariableW(L"CASTOREL_DRIVE_LABEL", nullptr);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingKey, L"DriveLabel");
  }
  static void SetRegistryLabel(const std::wstring& label) {
    // The size is in bytes and includes the terminating null: "NUVRA" takes (5 + 1) * 2 = 12.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kSettingKey, L"DriveLabel", REG_SZ, label.c_str(),
                              static_cast<DWORD>((label.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  WineSession m_session;
  HMODULE m_library = nullptr;
  DriveLetterFunction m_query = nullptr;
};

TEST_F(DriveLetterTest, AnswersTheLabelledDriveAsConfigured) {
  struct Case {
    const char* what;
    const wchar_t* environment;  // nullptr: unset
    const wchar_t* registry;     // nullptr: no value
    bool found;
  };
  // The environment comes first, then the registry, then the built-in label. In the last case the
  // empty variable counts as unset: BACKUP from the registry decides, and the session's drive does
  // not match it.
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
    // Removes what the previous case set. The library stays loaded throughout, so it has to read
    // the settings again on each call.
    ClearSettings();
    if (c.environment) SetEnvironmentVariableW(L"CASTOREL_DRIVE_LABEL", c.environment);
    if (c.registry) SetRegistryLabel(c.registry);
    const int answer = m_query();
    // The answer is the letter's character code, 69 for E, or 0 when no drive fits.
    EXPECT_EQ(answer, c.found ? static_cast<int>(m_session.usbDrive) : 0) << c.what;
  }
}

TEST_F(DriveLetterTest, AnswersZeroWhileTheDriveIsPulled) {
  // Only the low byte, which carries the letter, is compared in this test.
  ASSERT_EQ(m_query() & 0xFF, static_cast<int>(m_session.usbDrive));
  {
    UnpluggedDrive unplugged(m_session);
    EXPECT_EQ(m_query(), 0);
    // Plugged in again by hand rather than at the end of the block, so the next query can check
    // that the drive is found again.
    unplugged.Replug();
    EXPECT_EQ(m_query() & 0xFF, static_cast<int>(m_session.usbDrive)) << "not found again";
  }
}

}  // namespace
}  // namespace castorel::testing
