#pragma once
// Owns one open registry key; move-only. The one owner of registry keys for every Windows part.

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

namespace castorel {

class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(RegistryKey&& other) noexcept : m_key(std::exchange(other.m_key, nullptr)) {}
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { Close(); }

  bool Open(HKEY parent, const std::wstring& path, REGSAM access = KEY_READ);
  // Opens parent\path, creating what is missing, for reading and writing unless told less.
  bool Create(HKEY parent, const std::wstring& path, REGSAM access = KEY_READ | KEY_WRITE);
  // Takes over a key another call opened (SetupDiOpenDevRegKey, say); INVALID_HANDLE_VALUE
  // and null leave it empty.
  void Adopt(HKEY key);
  void Close();
  HKEY Get() const { return m_key; }
  explicit operator bool() const { return m_key != nullptr; }

  // A REG_SZ or REG_EXPAND_SZ value, without its terminator; nullopt for any other.
  std::optional<std::wstring> ReadString(const wchar_t* name) const;
  std::optional<DWORD> ReadDword(const wchar_t* name) const;
  // A null or empty name is the key's default value.
  bool WriteString(const wchar_t* name, const std::wstring& value);
  bool DeleteValue(const wchar_t* name);

 private:
  HKEY m_key = nullptr;
};

}  // namespace castorel
