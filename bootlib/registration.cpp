// Self-registration of the class. DllRegisterServer writes the machine-wide key
// (HKLM\Software\Classes); DllInstall chooses: "user" writes HKCU\Software\Classes, which needs
// no administrator rights and which Windows merges over the machine's classes for that user,
// "machine" writes HKLM like DllRegisterServer. Wine's COM reads only the machine's classes.

#include <windows.h>
#include <olectl.h>

#include <optional>
#include <string>

#include "common/module_path_win32.h"
#include "common/registry_key_win32.h"
#include "samba/boot_library_com.h"

namespace {

const std::wstring kClassKey = std::wstring(L"Software\\Classes\\CLSID\\") + kBootLibraryClsidText;

// "Both": the object has no thread affinity, so the programming worker's apartment and the
// user-interface thread's apartment each call their own object directly, and a client in the
// multithreaded apartment needs no proxy (there is none for this interface).
constexpr wchar_t kThreadingModel[] = L"Both";

// Any function of this DLL names the module that holds it.
void ThisModule() {}

HRESULT RegisterClassUnder(HKEY root) {
  const HMODULE self = castorel::ModuleOfAddress(reinterpret_cast<const void*>(&ThisModule));
  const std::wstring modulePath = self ? castorel::ModulePath(self) : std::wstring();
  if (modulePath.empty()) return SELFREG_E_CLASS;

  castorel::RegistryKey classKey;
  castorel::RegistryKey serverKey;
  if (!classKey.Create(root, kClassKey) || !classKey.WriteString(nullptr, L"Castorel SAM-BA boot library") ||
      !serverKey.Create(root, kClassKey + L"\\InprocServer32") || !serverKey.WriteString(nullptr, modulePath) ||
      !serverKey.WriteString(L"ThreadingModel", kThreadingModel))
    return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT UnregisterClassUnder(HKEY root) {
  const LSTATUS status = RegDeleteTreeW(root, kClassKey.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return S_OK;
  return SELFREG_E_CLASS;
}

// regsvr32 /i without a text passes none: that is the machine-wide registration.
std::optional<HKEY> RootForScope(LPCWSTR scope) {
  if (!scope || !*scope || CompareStringOrdinal(scope, -1, L"machine", -1, TRUE) == CSTR_EQUAL)
    return HKEY_LOCAL_MACHINE;
  if (CompareStringOrdinal(scope, -1, L"user", -1, TRUE) == CSTR_EQUAL) return HKEY_CURRENT_USER;
  return std::nullopt;
}

}  // namespace

STDAPI DllRegisterServer() { return RegisterClassUnder(HKEY_LOCAL_MACHINE); }

STDAPI DllUnregisterServer() { return UnregisterClassUnder(HKEY_LOCAL_MACHINE); }

STDAPI DllInstall(BOOL install, LPCWSTR scope) {
  const std::optional<HKEY> root = RootForScope(scope);
  if (!root) return E_INVALIDARG;
  return install ? RegisterClassUnder(*root) : UnregisterClassUnder(*root);
}
