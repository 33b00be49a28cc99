// The setting that presents COM ports without USB identity as boot monitors: environment
// variable first, then the per-user registry value.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/usb_monitor_scan_win32.h"

namespace castorel {
namespace {

constexpr wchar_t kKey[] = L"Software\\Velkora\\Castorel";

class RegistryValue {
 public:
  explicit RegistryValue(const std::wstring& text) {
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    ::RegSetValueExW(key_, L"SambaPorts", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  ~RegistryValue() {
    if (!key_) return;
    ::RegDeleteValueW(key_, L"SambaPorts");
    ::RegCloseKey(key_);
  }
  bool ok() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

TEST(MonitorPortsSetting, EnvironmentThenRegistry) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", nullptr));
  EXPECT_TRUE(ConfiguredMonitorPorts().empty());

  ASSERT_TRUE(::SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", L"COM9; COM5;"));
  EXPECT_EQ(ConfiguredMonitorPorts(), (std::vector<std::string>{"COM9", "COM5"}));

  RegistryValue value(L"COM12;\\\\.\\COM3");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(ConfiguredMonitorPorts(), (std::vector<std::string>{"COM9", "COM5", "COM12", "\\\\.\\COM3"}));

  ASSERT_TRUE(::SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", nullptr));
  EXPECT_EQ(ConfiguredMonitorPorts(), (std::vector<std::string>{"COM12", "\\\\.\\COM3"}));
}

}  // namespace
}  // namespace castorel
