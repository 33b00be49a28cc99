/*
 * Opens or creates one registry key at a time and reads, writes and deletes values through the
 * handle kept in m_key. Open or Create must succeed first; without a handle the value methods
 * report failure and never call the registry. Windows error codes are reduced to false or an empty
 * optional.
 */
#include "framework/registry_key.h"

bool CRegistryKey::Open(HKEY parent, const std::wstring& path, REGSAM access) {
  // The old handle is released first, because the call below overwrites m_key.
  Close();
  return ::RegOpenKeyExW(parent, path.c_str(), 0, access, &m_key) == ERROR_SUCCESS;
}

bool CRegistryKey::Create(HKEY parent, const std::wstring& path) {
  Close();
  return ::RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                           &m_key, nullptr) == ERROR_SUCCESS;
}

void CRegistryKey::Close() {
  if (m_key) ::RegCloseKey(m_key);
  m_key = nullptr;
}

bool CRegistryKey::ReadString(const std::wstring& name, std::wstring& value) const {
  DWORD type = 0;
  DWORD bytes = 0;
  if (!m_key || ::RegQueryValueExW(m_key, name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // One character more than the first query's size leaves room for a terminator, which stored data
  // may lack: 6 bytes of abc give a 4-character buffer.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(m_key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
      ERROR_SUCCESS)
    return false;
  // Cuts at the first NUL within the bytes returned: 8 bytes holding abc and its terminator give
  // length 3.
  text.resize(wcsnlen(text.c_str(), bytes / sizeof(wchar_t)));
  value = std::move(text);
  return true;
}

std::optional<DWORD> CRegistryKey::ReadDword(const std::wstring& name) const {
  DWORD type = 0;
  DWORD value = 0;
  DWORD bytes = sizeof value;
  if (!m_key || ::RegQueryValueExW(m_key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) !=
                    ERROR_SUCCESS ||
      type != REG_DWORD)
    return std::nullopt;
  return value;
}

bool CRegistryKey::WriteString(const std::wstring& name, const std::wstring& value) {
  // The size includes the terminator: abc is stored as 8 bytes.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return m_key && ::RegSetValueExW(m_key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
                      ERROR_SUCCESS;
}

bool CRegistryKey::DeleteValue(const std::wstring& name) {
  return m_key && ::RegDeleteValueW(m_key, name.c_str()) == ERROR_SUCCESS;
}
