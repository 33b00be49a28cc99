/*
 * Wraps a registry key handle so that it is closed exactly once, by the destructor, a move
 * assignment or a new Create. A null handle means no key is held. Create must succeed before
 * SetString is of use, and both return the Win32 status, where ERROR_SUCCESS is zero.
 */
#pragma once
// Owns one open registry key; move-only.

#include <windows.h>

#include <string>
#include <utility>

namespace castorel {

class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  RegistryKey& operator=(RegistryKey&& other) noexcept {
    // Without this test a self-move would close the handle and lose the key.
    if (this != &other) {
      Close();
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { Close(); }

  // Opens or creates parent\path for writing.
  static LSTATUS Create(HKEY parent, const std::wstring& path, RegistryKey& key) {
    // The call below overwrites key_, so a handle still held there would leak.
    key.Close();
    return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_WRITE, nullptr, &key.key_, nullptr);
  }

  // An empty name sets the key's default value.
  LSTATUS SetString(const wchar_t* name, const std::wstring& text) const {
    // REG_SZ data is sized in bytes including the terminator: "ab" gives (2 + 1) * 2 = 6.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          bytes);
  }

 private:
  void Close() {
    if (key_) RegCloseKey(std::exchange(key_, nullptr));
  }
  HKEY key_ = nullptr;
};

}  // namespace castorel
