/*
 * Combines the two setting sources; an environment value hides the stored one, even if they
 * differ.
 */
#include "common/setting.h"

namespace castorel {

std::optional<std::wstring> LookUpSetting(const wchar_t* variable, const wchar_t* name) {
  if (std::optional<std::wstring> value = SettingFromEnvironment(variable)) return value;
  return StoredSetting(name);
}

}  // namespace castorel
