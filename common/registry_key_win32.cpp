#include "common/registry_key_win32.h"

#include <cwchar>

namespace castorel {

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  if (this != &other) {
    Close();
    m_key = std::exchange(other.m_key, nullptr);
  }
  return *this;
}

bool RegistryKey::Open(HKEY parent, const std::wstring& path, REGSAM access) {
  Close();
  return ::RegOpenKeyExW(parent, path.c_str(), 0, access, &m_key) == ERROR_SUCCESS;
}

bool RegistryKey::Create(HKEY parent, const std::wstring& path, REGSAM access) {
  Close();
  return ::RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &m_key,
                           nullptr) == ERROR_SUCCESS;
}

void RegistryKey::Adopt(HKEY key) {
  Close();
  m_key = key == INVALID_HANDLE_VALUE ? nullptr : key;
}

void RegistryKey::Close() {
  // m_key becomes null before the close, so a second Close does nothing.
  if (m_key) ::RegCloseKey(std::exchange(m_key, nullptr));
}

std::optional<std::wstring> RegistryKey::ReadString(const wchar_t* name) const {
  DWORD type = 0;
  DWORD bytes = 0;
  if (!m_key || ::RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // One spare character leaves room for a terminator: 10 stored bytes give 6 characters, a 12-byte
  // buffer.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  // Fails too when the value has outgrown the buffer since the first query.
  if (::RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The stored value need not end with a terminator, and may hold one before its end.
  text.resize(::wcsnlen(text.c_str(), bytes / sizeof(wchar_t)));
  return text;
}

std::optional<DWORD> RegistryKey::ReadDword(const wchar_t* name) const {
  DWORD type = 0;
  DWORD value = 0;
  DWORD bytes = sizeof value;
  // A longer value fails for lack of room; the type test rejects other values that fit.
  if (!m_key ||
      ::RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return std::nullopt;
  }
  return value;
}

bool RegistryKey::WriteString(const wchar_t* name, const std::wstring& value) {
  // The size includes the terminator: "abc" is 4 characters, 8 bytes.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return m_key &&
         ::RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
}

bool RegistryKey::DeleteValue(const wchar_t* name) { return m_key && ::RegDeleteValueW(m_key, name) == ERROR_SUCCESS; }

}  // namespace castorel
