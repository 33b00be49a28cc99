#include "monitor/system_folders.h"

#include "common/setting.h"
#include "common/text_encoding.h"

namespace castorel {
namespace {

std::filesystem::path FolderSetting(const wchar_t* variable, const wchar_t* name, const char* fallback) {
  const std::optional<std::wstring> text = LookUpSetting(variable, name);
  return text ? std::filesystem::path(Utf8FromWide(*text)) : std::filesystem::path(fallback);
}

}  // namespace

std::filesystem::path SysfsRoot() { return FolderSetting(L"CASTOREL_SYSFS_ROOT", L"SysfsRoot", "/sys"); }

std::filesystem::path DeviceFolder() { return FolderSetting(L"CASTOREL_DEVICE_DIR", L"DeviceDir", "/dev"); }

}  // namespace castorel
