#include "common/setting.h"

#include "common/text_encoding.h"

namespace castorel {

std::optional<std::string> Utf8SettingFromEnvironment(const char* variable) {
  const std::optional<std::wstring> value = SettingFromEnvironment(WideFromUtf8(variable).c_str());
  if (!value) return std::nullopt;
  return Utf8FromWide(*value);
}

std::optional<std::wstring> LookUpSetting(const wchar_t* variable, const wchar_t* name) {
  if (std::optional<std::wstring> value = SettingFromEnvironment(variable)) return value;
  return StoredSetting(name);
}

}  // namespace castorel
