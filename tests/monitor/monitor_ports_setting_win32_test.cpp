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

// Keeps the SambaPorts value in the current user's registry for the object's lifetime. The
// destructor deletes the value but leaves the key itself.
class RegistryValue {
 public:
  // REG_SZ data is counted in bytes with its terminating null: the 14 characters used below give
  // (14 + 1) * 2 = 30.
  explicit RegistryValue(const std::wstring& text) {
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &m_key, nullptr) !=
        ERROR_SUCCESS) {
      m_key = nullptr;
      return;
    }
    ::RegSetValueExW(m_key, L"SambaPorts", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  ~RegistryValue() {
    if (!m_key) return;
    ::RegDeleteValueW(m_key, L"SambaPorts");
    ::RegCloseKey(m_key);
  }
  bool Ok() const { return m_key != nullptr; }

 private:
  HKEY m_key = nullptr;
};

TEST(MonitorPortsSetting, EnvironmentThenRegistry) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", nullptr));
  EXPECT_TRUE(ConfiguredMonitorPorts().empty());

  // The blank after the first semicolon must be trimmed and the empty piece after the last one
  // dropped, leaving two names in the order written.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", L"COM9; COM5;"));
  EXPECT_EQ(ConfiguredMonitorPorts(), (std::vector<std::string>{"COM9", "COM5"}));

  RegistryValue value(L"COM12;\\\\.\\COM3");
  ASSERT_TRUE(value.Ok());
  // Both sources are joined, environment names first, and the device prefix of the last name is
  // kept as it stands.
  EXPECT_EQ(ConfiguredMonitorPorts(), (std::vector<std::string>{"COM9", "COM5", "COM12", "\\\\.\\COM3"}));

  ASSERT_TRUE(::SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", nullptr));
  EXPECT_EQ(ConfiguredMonitorPorts(), (std::vector<std::string>{"COM12", "\\\\.\\COM3"}));
}

}  // namespace
}  // namespace castorel
