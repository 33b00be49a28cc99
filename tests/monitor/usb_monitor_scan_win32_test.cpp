// The SetupAPI search for boot monitors, run for real: Wine's SetupAPI lists the devices of the
// registry's Enum tree, so the test plants devices there and removes them again.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "monitor/samba_client.h"
#include "monitor/usb_monitor_scan.h"
#include "monitor/usb_monitor_scan_win32.h"

namespace castorel {
namespace {

constexpr wchar_t kEnumKey[] = L"System\\CurrentControlSet\\Enum";
constexpr wchar_t kPortsClass[] = L"{4D36E978-E325-11CE-BFC1-08002BE10318}";
constexpr wchar_t kUsbClass[] = L"{36FC9E60-C465-11CF-8056-444553540000}";

struct DeviceEntry {
  std::wstring instance;     // under Enum, e.g. USB\VID_03EB&PID_6124\<serial>
  std::wstring hardwareIds;  // REG_MULTI_SZ, entries separated by '|'
  std::wstring classGuid;
  std::wstring portName;    // empty: no PortName value
  std::wstring location{};  // LocationInformation; empty: none
};

void SetString(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
  ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// A device instance in the Enum tree for the life of the object; a leftover of an aborted run
// under the same name is replaced.
class PlantedDevice {
 public:
  explicit PlantedDevice(const DeviceEntry& entry) : m_path(std::wstring(kEnumKey) + L"\\" + entry.instance) {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_path.c_str());
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return;
    }
    std::wstring ids = entry.hardwareIds;
    std::replace(ids.begin(), ids.end(), L'|', L'\0');
    ids.push_back(L'\0');  // with the terminator SetString adds: the list's closing empty string
    SetString(key, L"HardwareID", ids, REG_MULTI_SZ);
    SetString(key, L"ClassGUID", entry.classGuid);
    SetString(key, L"Class", entry.classGuid == kPortsClass ? L"Ports" : L"USB");
    if (!entry.location.empty()) SetString(key, L"LocationInformation", entry.location);
    HKEY parameters = nullptr;
    if (::RegCreateKeyExW(key, L"Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parameters, nullptr) ==
        ERROR_SUCCESS) {
      if (!entry.portName.empty()) SetString(parameters, L"PortName", entry.portName);
      ::RegCloseKey(parameters);
      m_planted = true;
    }
    ::RegCloseKey(key);
  }
  // The device ID's key goes too once no instance is left under it (RegDeleteKeyW refuses a
  // key that still has subkeys).
  ~PlantedDevice() {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_path.c_str());
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_path.substr(0, m_path.find_last_of(L'\\')).c_str());
  }
  PlantedDevice(const PlantedDevice&) = delete;
  PlantedDevice& operator=(const PlantedDevice&) = delete;
  bool Planted() const { return m_planted; }

 private:
  std::wstring m_path;
  bool m_planted = false;
};

// The scan's names for the ports this test plants (COM2x); other ports of the session are
// none of its business.
std::vector<std::string> PlantedNames(const std::vector<std::string>& names) {
  std::vector<std::string> ours;
  for (const std::string& name : names)
    if (name.rfind("\\usb\\COM2", 0) == 0) ours.push_back(name);
  std::sort(ours.begin(), ours.end());
  return ours;
}

std::vector<std::string> ScannedNames() {
  std::vector<std::string> names;
  for (const MonitorPort& port : ScanUsbMonitors()) names.push_back(port.name);
  return names;
}

TEST(UsbMonitorScanWin32, FindsTheComPortsOfBootMonitorsOnly) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", nullptr));
  const DeviceEntry entries[] = {
      {L"USB\\VID_03EB&PID_6124\\CASTOREL-TEST-A", L"USB\\VID_03EB&PID_6124&REV_0110|USB\\VID_03EB&PID_6124",
       kPortsClass, L"COM21"},
      // Hardware IDs in lower case, as some drivers write them.
      {L"USB\\VID_03EB&PID_6124\\CASTOREL-TEST-B", L"usb\\vid_03eb&pid_6124&rev_0110", kPortsClass, L"com22"},
      // A monitor whose driver has not assigned a port yet.
      {L"USB\\VID_03EB&PID_6124\\CASTOREL-TEST-C", L"USB\\VID_03EB&PID_6124", kPortsClass, L""},
      // The same vendor's other product, and another vendor's serial adapter.
      {L"USB\\VID_03EB&PID_6125\\CASTOREL-TEST-D", L"USB\\VID_03EB&PID_6125", kPortsClass, L"COM23"},
      {L"USB\\VID_0403&PID_6001\\CASTOREL-TEST-E", L"USB\\VID_0403&PID_6001", kPortsClass, L"COM24"},
      // The monitor's identity outside the Ports class is not a COM port.
      {L"USB\\VID_03EB&PID_6124\\CASTOREL-TEST-F", L"USB\\VID_03EB&PID_6124", kUsbClass, L"COM25"},
  };
  std::vector<std::unique_ptr<PlantedDevice>> devices;
  for (const DeviceEntry& entry : entries) {
    devices.push_back(std::make_unique<PlantedDevice>(entry));
    ASSERT_TRUE(devices.back()->Planted());
  }

  const std::vector<std::string> expected = {"\\usb\\COM21", "\\usb\\COM22"};
  const std::vector<MonitorPort> ports = ScanUsbMonitors();
  std::vector<std::string> names;
  for (const MonitorPort& port : ports) {
    names.push_back(port.name);
    if (port.name.rfind("\\usb\\COM2", 0) == 0) {
      EXPECT_EQ("\\usb\\" + port.path, port.name);
    }
  }
  EXPECT_EQ(PlantedNames(names), expected);

  // The boot library's Scan hands the same names out, the table ended by a null entry.
  std::array<std::array<char, kScanNameBytes>, kScanSlots> buffers{};
  std::array<char*, kScanSlots> table{};
  for (int i = 0; i < kScanSlots; ++i) table[i] = buffers[i].data();
  SambaClient client;
  ASSERT_EQ(client.Scan(table.data()), kSOk);
  std::vector<std::string> scanned;
  int slot = 0;
  for (; slot < kScanSlots && table[slot]; ++slot) scanned.emplace_back(table[slot]);
  ASSERT_LT(slot, kScanSlots);
  EXPECT_EQ(PlantedNames(scanned), expected);

  devices.clear();
  EXPECT_TRUE(PlantedNames(ScannedNames()).empty());
}

// The restart check's side of SetupAPI. Wine keeps no location paths for planted devices, so this
// is the location information's branch: the monitor's node found from its COM port, then the
// maker's device node at that location, never an interface's node, another port's device or
// another maker's.
TEST(UsbMonitorScanWin32, FindsTheDeviceThatCameBackAtTheMonitorsLocation) {
  constexpr wchar_t kPort[] = L"Port_#0003.Hub_#0002";
  const PlantedDevice monitor(
      {L"USB\\VID_03EB&PID_6124\\CASTOREL-RST-A", L"USB\\VID_03EB&PID_6124", kPortsClass, L"COM31", kPort});
  ASSERT_TRUE(monitor.Planted());
  const std::optional<UsbNodeLocation> location = UsbLocationOfComPort("\\\\.\\com31");
  ASSERT_TRUE(location);
  EXPECT_EQ(location->information, kPort);
  EXPECT_FALSE(UsbLocationOfComPort("COM39")) << "a port SetupAPI does not list";
  EXPECT_FALSE(UsbProductAtLocation(*location, 0x2FE3)) << "nothing there yet";

  const DeviceEntry others[] = {
      {L"USB\\VID_2FE3&PID_0680&MI_00\\CASTOREL-RST-B", L"USB\\VID_2FE3&PID_0680&MI_00", kUsbClass, L"", kPort},
      {L"USB\\VID_2FE3&PID_0680\\CASTOREL-RST-C", L"USB\\VID_2FE3&PID_0680", kUsbClass, L"", L"Port_#0004.Hub_#0002"},
      {L"USB\\VID_1234&PID_0640\\CASTOREL-RST-D", L"USB\\VID_1234&PID_0640", kUsbClass, L"", kPort},
  };
  std::vector<std::unique_ptr<PlantedDevice>> planted;
  for (const DeviceEntry& entry : others) {
    planted.push_back(std::make_unique<PlantedDevice>(entry));
    ASSERT_TRUE(planted.back()->Planted());
  }
  EXPECT_FALSE(UsbProductAtLocation(*location, 0x2FE3));

  const PlantedDevice runtime(
      {L"USB\\VID_2FE3&PID_0640\\CASTOREL-RST-E", L"USB\\VID_2FE3&PID_0640", kUsbClass, L"", kPort});
  ASSERT_TRUE(runtime.Planted());
  EXPECT_EQ(UsbProductAtLocation(*location, 0x2FE3), std::optional<std::uint16_t>(0x0640));
  EXPECT_FALSE(UsbProductAtLocation(*location, 0x2FE4)) << "the vendor ID setting decides";
}

}  // namespace
}  // namespace castorel
