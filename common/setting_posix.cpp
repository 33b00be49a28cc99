/*
 * Reads settings from the process environment alone. The name goes out as UTF-8, and bytes of the
 * value that do not decode survive as escapes.
 */
#include <cstdlib>

#include "common/setting.h"
#include "common/text_encoding.h"

namespace castorel {

std::optional<std::wstring> SettingFromEnvironment(const wchar_t* variable) {
  const std::string name = Utf8FromWide(variable);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return WideFromUtf8(value);
}

std::optional<std::wstring> StoredSetting(const wchar_t* /*name*/) { return std::nullopt; }

}  // namespace castorel
