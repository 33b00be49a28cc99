#pragma once
// Settings of ours (no settings file): an environment variable, and on Windows also a per-user
// value under HKCU\Software\Velkora\Castorel. POSIX and Win32 files implement it.

#include <optional>
#include <string>

namespace castorel {

// The environment variable's text; nullopt when it is unset or empty.
std::optional<std::wstring> SettingFromEnvironment(const wchar_t* variable);

// The same in UTF-8 (on POSIX the variable's bytes as they are), for a caller that works in
// narrow text.
std::optional<std::string> Utf8SettingFromEnvironment(const char* variable);

// The per-user stored value: a string as it is, a DWORD as "0x" and its hexadecimal digits;
// nullopt when there is none (always on POSIX, which stores no settings).
std::optional<std::wstring> StoredSetting(const wchar_t* name);

// The environment first, then the stored value.
std::optional<std::wstring> LookUpSetting(const wchar_t* variable, const wchar_t* name);

}  // namespace castorel
