// Where the boot library registers itself: DllRegisterServer machine-wide, DllInstall for the
// scope it is given, called directly and the way an installer calls it, through regsvr32.

#include <windows.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/bootlib/test_support.h"
#include "tests/support/child_process_win32.h"

namespace {

using bootlib_test::BootDllPath;
using bootlib_test::CallServerExport;

// Relative to a root key, so the same path serves both HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
const std::wstring kClassKey = L"Software\\Classes\\CLSID\\{E5613594-5C29-4F8A-8AFF-AE7F0721D52D}";
const std::wstring kServerKey = kClassKey + L"\\InprocServer32";

// Any failure to open counts as absent, a refused access as much as a missing key.
bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// A null `name` reads the key's default value. A missing key or value, or text too long for the
// buffer, gives "<missing>", so a comparison fails with a readable message.
std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t value[1024] = {};
  // Holds back one character of the zeroed buffer, so the text stays terminated whatever is
  // stored.
  DWORD bytes = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
    return L"<missing>";
  return value;
}

// Compares without regard to case, so C:\Boot and c:\boot match, but a short 8.3 name and its long
// form do not.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Loads and frees the DLL around each call. A failed load or a missing export comes back as a
// failure HRESULT, so the callers' check against S_OK catches it too.
HRESULT CallDllInstall(BOOL install, const wchar_t* scope) {
  HMODULE dll = LoadLibraryW(BootDllPath().c_str());
  if (!dll) return HRESULT_FROM_WIN32(GetLastError());
  using Export = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
  const auto function = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(dll, "DllInstall")));
  const HRESULT hr = function ? function(install, scope) : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  FreeLibrary(dll);
  return hr;
}

// regsvr32 /s [/u] /n /i:<scope> <dll>; answers its exit code.
DWORD RunRegsvr32(bool install, const std::wstring& scope) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  // /n keeps regsvr32 from calling DllRegisterServer or DllUnregisterServer, so only DllInstall
  // can have made the change. /s suppresses its message boxes, which would otherwise wait for a
  // click until the time limit. The scope is not quoted, so it must not contain spaces.
  std::wstring commandLine = L"\"" + std::wstring(system) + L"\\regsvr32.exe\" /s " + (install ? L"" : L"/u ") +
                             L"/n /i:" + scope + L" \"" + BootDllPath() + L"\"";
  const std::optional<DWORD> exitCode = castorel::testing::RunWin32Process(commandLine, std::chrono::seconds(60));
  if (!exitCode) ADD_FAILURE() << "regsvr32 did not start or did not end within 60 s";
  // Nonzero, so a run without an exit code cannot pass for success in the callers that expect 0.
  return exitCode.value_or(0xDEAD);
}

// Each test starts with the class registered nowhere and leaves it registered machine-wide, as
// the other boot-library tests expect to find it.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both removals must answer S_OK even when there is nothing to remove; if one fails, the test
    // body is skipped.
    ASSERT_EQ(CallDllInstall(FALSE, L"user"), S_OK);
    ASSERT_EQ(CallServerExport("DllUnregisterServer"), S_OK);
  }
  void TearDown() override {
    // Runs after a failed test as well, so a user registration left halfway does not stay behind
    // to take precedence over the machine-wide one.
    CallDllInstall(FALSE, L"user");
    CallServerExport("DllRegisterServer");
  }

  static void ExpectRegisteredUnder(HKEY root) {
    // A null value name selects the default value of InprocServer32, where COM looks for the DLL's
    // path.
    EXPECT_TRUE(SamePath(ReadString(root, kServerKey, nullptr), BootDllPath()))
        << "registered path: " << testing::PrintToString(ReadString(root, kServerKey, nullptr));
    EXPECT_EQ(ReadString(root, kServerKey, L"ThreadingModel"), L"Both");
  }
};

TEST_F(Registration, EachWayOfRegisteringWritesItsOwnScopeOnly) {
  struct Case {
    const char* what;
    HRESULT (*install)();
    HRESULT (*uninstall)();
    HKEY written;
    HKEY untouched;
  };
  // The lambdas capture nothing, so they convert to plain function pointers. Mixed case checks
  // that the scope's spelling is matched loosely, and null and L"" both stand for the machine
  // scope. In the regsvr32 rows the exit code is cast to HRESULT, so 0 compares equal to S_OK.
  const Case cases[] = {
      {"DllInstall user", [] { return CallDllInstall(TRUE, L"user"); }, [] { return CallDllInstall(FALSE, L"user"); },
       HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE},
      {"DllInstall USER", [] { return CallDllInstall(TRUE, L"USER"); }, [] { return CallDllInstall(FALSE, L"User"); },
       HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE},
      {"DllInstall machine", [] { return CallDllInstall(TRUE, L"machine"); },
       [] { return CallDllInstall(FALSE, L"machine"); }, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
      {"DllInstall without a scope", [] { return CallDllInstall(TRUE, nullptr); },
       [] { return CallDllInstall(FALSE, L""); }, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
      {"DllRegisterServer", [] { return CallServerExport("DllRegisterServer"); },
       [] { return CallServerExport("DllUnregisterServer"); }, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
      {"regsvr32 /n /i:user", [] { return HRESULT(RunRegsvr32(true, L"user")); },
       [] { return HRESULT(RunRegsvr32(false, L"user")); }, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE},
      {"regsvr32 /n /i:machine", [] { return HRESULT(RunRegsvr32(true, L"machine")); },
       [] { return HRESULT(RunRegsvr32(false, L"machine")); }, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.install(), S_OK);
    ExpectRegisteredUnder(c.written);
    // Looks in the other root itself, since HKEY_CLASSES_ROOT merges the two and would hide which
    // one was written.
    EXPECT_FALSE(KeyExists(c.untouched, kClassKey));
    EXPECT_EQ(c.install(), S_OK) << "registering again over an existing registration";
    ASSERT_EQ(c.uninstall(), S_OK);
    EXPECT_FALSE(KeyExists(c.written, kClassKey));
    EXPECT_EQ(c.uninstall(), S_OK) << "nothing left to remove is fine";
  }
}

TEST_F(Registration, RemovingOneScopeLeavesTheOther) {
  ASSERT_EQ(CallServerExport("DllRegisterServer"), S_OK);
  ASSERT_EQ(CallDllInstall(TRUE, L"user"), S_OK);
  ASSERT_EQ(CallDllInstall(FALSE, L"user"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClassKey));
  ExpectRegisteredUnder(HKEY_LOCAL_MACHINE);

  // The machine-wide registration from the first half is still in place, so both scopes exist
  // again before the machine one is removed.
  ASSERT_EQ(CallDllInstall(TRUE, L"user"), S_OK);
  ASSERT_EQ(CallServerExport("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClassKey));
  ExpectRegisteredUnder(HKEY_CURRENT_USER);
}

TEST_F(Registration, AnUnknownScopeIsRefusedAndWritesNothing) {
  // "users" begins with a valid scope and "user machine" joins two, so matching by prefix or
  // substring would be caught.
  for (const wchar_t* scope : {L"users", L"everyone", L"user machine"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(scope)));
    EXPECT_EQ(CallDllInstall(TRUE, scope), E_INVALIDARG);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClassKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClassKey));
  }
  // Any nonzero exit code will do: what matters is that the refusal reaches an installer that
  // calls regsvr32.
  EXPECT_NE(RunRegsvr32(true, L"everyone"), 0u);
}

}  // namespace
