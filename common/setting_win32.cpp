/*
 * Reads settings from the process environment and from the current user's registry key, giving
 * both as text so that callers need not know the source.
 */
#include <windows.h>

#include <cwchar>
#include <iterator>

#include "common/registry_key_win32.h"
#include "common/setting.h"

namespace castorel {
namespace {
constexpr wchar_t kSettingsKey[] = L"Software\\Velkora\\Castorel";
}  // namespace

std::optional<std::wstring> SettingFromEnvironment(const wchar_t* variable) {
  // Without a buffer the call returns the size needed, terminator included.
  const DWORD size = ::GetEnvironmentVariableW(variable, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring text(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(variable, text.data(), size);
  // On success the length excludes the terminator, so a length of at least size means the value
  // grew between the two calls.
  if (length == 0 || length >= size) return std::nullopt;
  text.resize(length);
  return text;
}

std::optional<std::wstring> StoredSetting(const wchar_t* name) {
  RegistryKey key;
  if (!key.Open(HKEY_CURRENT_USER, kSettingsKey)) return std::nullopt;
  if (std::optional<std::wstring> text = key.ReadString(name); text && !text->empty()) return text;
  // Also reached when the string is empty; a DWORD of 255 becomes "0xFF".
  if (const std::optional<DWORD> number = key.ReadDword(name)) {
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"0x%lX", static_cast<unsigned long>(*number));
    return std::wstring(text);
  }
  return std::nullopt;
}

}  // namespace castorel
