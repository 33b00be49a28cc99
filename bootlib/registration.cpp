// Self-registration under HKLM\Software\Classes. Per-user registration (HKCU\Software\Classes)
// is not seen by every COM runtime, Wine's among them, so the machine-wide key is the one used.

#include <windows.h>
#include <olectl.h>

#include <string>

#include "bootlib/registry_key.h"
#include "samba/boot_library_com.h"

namespace {

const std::wstring kClassKey = std::wstring(L"Software\\Classes\\CLSID\\") + kBootLibraryClsidText;

// "Both": the object has no thread affinity, so the programming worker's apartment and the
// user-interface thread's apartment each call their own object directly, and a client in the
// multithreaded apartment needs no proxy (there is none for this interface).
constexpr wchar_t kThreadingModel[] = L"Both";

bool ThisModulePath(std::wstring& path) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ThisModulePath), &self))
    return false;
  path.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return false;
    if (length < path.size()) {
      path.resize(length);
      return true;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

STDAPI DllRegisterServer() {
  std::wstring modulePath;
  if (!ThisModulePath(modulePath)) return SELFREG_E_CLASS;

  castorel::RegistryKey classKey;
  castorel::RegistryKey serverKey;
  if (castorel::RegistryKey::Create(HKEY_LOCAL_MACHINE, kClassKey, classKey) != ERROR_SUCCESS ||
      classKey.SetString(nullptr, L"Castorel SAM-BA boot library") != ERROR_SUCCESS ||
      castorel::RegistryKey::Create(HKEY_LOCAL_MACHINE, kClassKey + L"\\InprocServer32",
                                    serverKey) != ERROR_SUCCESS ||
      serverKey.SetString(nullptr, modulePath) != ERROR_SUCCESS ||
      serverKey.SetString(L"ThreadingModel", kThreadingModel) != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  return S_OK;
}

STDAPI DllUnregisterServer() {
  const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return S_OK;
  return SELFREG_E_CLASS;
}
