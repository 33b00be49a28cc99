/*
 * Declares an owner for a single HKEY: Open and Create fill it, the value methods use it, and
 * Close or the destructor releases it.
 */
#pragma once
// An open registry key, closed with its owner.

#include <windows.h>

#include <optional>
#include <string>

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() { Close(); }
  // A copy would hold the same handle and close it a second time.
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  bool Open(HKEY parent, const std::wstring& path, REGSAM access = KEY_READ);
  bool Create(HKEY parent, const std::wstring& path);
  void Close();
  HKEY Get() const { return m_key; }

  bool ReadString(const std::wstring& name, std::wstring& value) const;
  std::optional<DWORD> ReadDword(const std::wstring& name) const;
  bool WriteString(const std::wstring& name, const std::wstring& value);
  bool DeleteValue(const std::wstring& name);

 private:
  HKEY m_key = nullptr;
};
