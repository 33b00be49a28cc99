// Boot monitors on Windows: COM ports of USB devices 03EB:6124 (SetupAPI), then the ports a
// setting names (a Wine COM port has no USB identity), each as "\usb\COMn".

#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <devpkey.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <cctype>
#include <cwctype>
#include <string>
#include <utility>

#include "common/registry_key_win32.h"
#include "common/setting.h"
#include "common/text_encoding.h"
#include "common/text_encoding_win32.h"
#include "monitor/serial_port.h"
#include "monitor/usb_monitor_scan.h"
#include "monitor/usb_monitor_scan_win32.h"

namespace castorel {
namespace {

// Lists the COM ports that SetupAPI reports as present, to find boot monitors and to tell which
// USB device a port belongs to. ScanUsbMonitors joins the ports whose hardware IDs match with the
// configured ones that open. UsbIdentityOfComPort picks a device by its PortName, then reads the
// vendor and product from its hardware IDs or from a device above it. Both rely on PortKey, so
// that different spellings of one port compare equal. The pattern is in capitals because each ID
// is upper-cased before the search.
constexpr wchar_t kSambaHardwareId[] = L"VID_03EB&PID_6124";

// Frees the device list on every return path. Copying is deleted because two owners would destroy
// the same handle twice.
class ScopedDeviceList {
 public:
  explicit ScopedDeviceList(HDEVINFO list) : m_list(list) {}
  ~ScopedDeviceList() {
    if (m_list != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(m_list);
  }
  ScopedDeviceList(const ScopedDeviceList&) = delete;
  ScopedDeviceList& operator=(const ScopedDeviceList&) = delete;
  HDEVINFO Get() const { return m_list; }

 private:
  HDEVINFO m_list;
};

std::string Narrow(const std::wstring& wide) { return ThreadAnsiFromWide(wide).value_or(std::string()); }

std::wstring Upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
  return text;
}

// A REG_SZ value, or empty.

std::vector<std::string> UsbMonitorComPorts() {
  std::vector<std::string> ports;
  ScopedDeviceList devices(::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
  if (devices.Get() == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA device{};
  // SetupAPI rejects the structure unless its size is filled in before the first call.
  device.cbSize = sizeof(device);
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices.Get(), i, &device); ++i) {
    wchar_t ids[2048] = {};
    // The size passed is two characters short of the zeroed buffer, so the list ends in two
    // terminators even if the registry data lacks them. The walk below depends on that.
    if (!::SetupDiGetDeviceRegistryPropertyW(devices.Get(), &device, SPDRP_HARDWAREID, nullptr,
                                             reinterpret_cast<BYTE*>(ids), sizeof(ids) - 2 * sizeof(wchar_t),
                                             nullptr)) {
      continue;
    }
    bool monitor = false;
    // The IDs lie one after another, each with its own terminator; an empty one ends the list.
    for (const wchar_t* id = ids; *id; id += wcslen(id) + 1) {
      if (Upper(id).find(kSambaHardwareId) != std::wstring::npos) monitor = true;
    }
    if (!monitor) continue;
    RegistryKey key;
    key.Adopt(::SetupDiOpenDevRegKey(devices.Get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    const std::optional<std::wstring> portName = key.ReadString(L"PortName");
    if (portName && !portName->empty()) ports.push_back(Narrow(*portName));
  }
  return ports;
}

// "\\.\COM9" and "com9" both name COM9.
std::string PortKey(std::string port) {
  // Strips the four-character device prefix, so "\\.\com9" becomes "com9" and then "COM9".
  if (port.rfind("\\\\.\\", 0) == 0) port.erase(0, 4);
  std::transform(port.begin(), port.end(), port.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return port;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "USB\VID_0403&PID_6001&REV_0600" or an instance ID of that form -> 0403:6001.
std::optional<ComPortUsbIdentity> ParseUsbId(const std::wstring& id) {
  const std::string text = Narrow(Upper(id));
  // "USB\VID_" fills positions 0-7, the vendor 8-11, "&PID_" 12-16 and the product 17-20, hence
  // the minimum of 21. The length test stands before compare, which throws when its start lies
  // past the end.
  if (text.rfind("USB\\VID_", 0) != 0 || text.size() < 21 || text.compare(12, 5, "&PID_") != 0) return std::nullopt;
  return ComPortUsbIdentity{Lower(text.substr(8, 4)), Lower(text.substr(17, 4))};
}

// Starts at the parent, since the caller has already tried the device's own IDs, and climbs at
// most eight levels. The first ancestor with a USB ID wins, which makes it the nearest.
std::optional<ComPortUsbIdentity> UsbAncestorOf(DEVINST device) {
  DEVINST current = device;
  for (int depth = 0; depth < 8; ++depth) {
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, current, 0) != CR_SUCCESS) return std::nullopt;
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDW(parent, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return std::nullopt;
    if (auto identity = ParseUsbId(id)) return identity;
    current = parent;
  }
  return std::nullopt;
}

// A USB device's own node, not one of its interfaces: "USB\VID_xxxx&PID_xxxx\...".
bool IsUsbDeviceNode(const std::wstring& instance) {
  const std::wstring upper = Upper(instance);
  return upper.rfind(L"USB\\VID_", 0) == 0 && upper.find(L"&MI_") == std::wstring::npos;
}

std::wstring InstanceIdOf(HDEVINFO list, SP_DEVINFO_DATA& device) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  if (!::SetupDiGetDeviceInstanceIdW(list, &device, id, MAX_DEVICE_ID_LEN, nullptr)) return {};
  return id;
}

UsbNodeLocation LocationOf(HDEVINFO list, SP_DEVINFO_DATA& device) {
  UsbNodeLocation location;
  DEVPROPTYPE type = 0;
  wchar_t paths[2048] = {};
  if (::SetupDiGetDevicePropertyW(list, &device, &DEVPKEY_Device_LocationPaths, &type, reinterpret_cast<BYTE*>(paths),
                                  sizeof(paths) - 2 * sizeof(wchar_t), nullptr, 0) &&
      type == DEVPROP_TYPE_STRING_LIST) {
    location.path = paths;  // the first of the list
  }
  wchar_t information[512] = {};
  if (::SetupDiGetDeviceRegistryPropertyW(list, &device, SPDRP_LOCATION_INFORMATION, nullptr,
                                          reinterpret_cast<BYTE*>(information), sizeof(information) - sizeof(wchar_t),
                                          nullptr)) {
    location.information = information;
  }
  return location;
}

// The location of the node with this instance ID, read through a list of its own.
std::optional<UsbNodeLocation> LocationOfInstance(const std::wstring& instance) {
  ScopedDeviceList list(::SetupDiCreateDeviceInfoList(nullptr, nullptr));
  if (list.Get() == INVALID_HANDLE_VALUE) return std::nullopt;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  if (!::SetupDiOpenDeviceInfoW(list.Get(), instance.c_str(), nullptr, 0, &device)) return std::nullopt;
  UsbNodeLocation location = LocationOf(list.Get(), device);
  if (location.path.empty() && location.information.empty()) return std::nullopt;
  return location;
}

bool SameText(const std::wstring& a, const std::wstring& b) { return !a.empty() && Upper(a) == Upper(b); }

std::optional<std::uint16_t> HexId(const std::string& digits) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A named port counts as attached when it opens, or when another program holds it.
bool PortAttached(const std::string& port) {
  PortOpenFailure failure;
  return OpenSerialPort(port, &failure) != nullptr || failure.busy;
}

// `use` applied to the ports-class node whose PortName is `port`; nullopt when there is none.
template <typename Result, typename Use>
std::optional<Result> WithComPortNode(const std::string& port, Use use) {
  const std::string wanted = PortKey(port);
  ScopedDeviceList devices(::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
  if (devices.Get() == INVALID_HANDLE_VALUE) return std::nullopt;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices.Get(), i, &device); ++i) {
    RegistryKey key;
    key.Adopt(::SetupDiOpenDevRegKey(devices.Get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (PortKey(Narrow(key.ReadString(L"PortName").value_or(std::wstring()))) != wanted) continue;
    return use(devices.Get(), device);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ComPortUsbIdentity> UsbIdentityOfComPort(const std::string& port) {
  return WithComPortNode<ComPortUsbIdentity>(
      port, [](HDEVINFO devices, SP_DEVINFO_DATA& device) -> std::optional<ComPortUsbIdentity> {
        wchar_t ids[2048] = {};
        if (::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_HARDWAREID, nullptr,
                                                reinterpret_cast<BYTE*>(ids), sizeof(ids) - 2 * sizeof(wchar_t),
                                                nullptr)) {
          for (const wchar_t* id = ids; *id; id += wcslen(id) + 1) {
            if (auto identity = ParseUsbId(id)) return identity;
          }
        }
        return UsbAncestorOf(device.DevInst);
      });
}

std::optional<UsbNodeLocation> UsbLocationOfComPort(const std::string& port) {
  return WithComPortNode<UsbNodeLocation>(
      port, [](HDEVINFO devices, SP_DEVINFO_DATA& device) -> std::optional<UsbNodeLocation> {
        const std::wstring own = InstanceIdOf(devices, device);
        if (IsUsbDeviceNode(own)) return LocationOfInstance(own);
        // A port of an interface or a USB-serial bridge: the USB device above it.
        DEVINST current = device.DevInst;
        for (int depth = 0; depth < 8; ++depth) {
          DEVINST parent = 0;
          wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
          if (::CM_Get_Parent(&parent, current, 0) != CR_SUCCESS ||
              ::CM_Get_Device_IDW(parent, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
            return std::nullopt;
          }
          if (IsUsbDeviceNode(id)) return LocationOfInstance(id);
          current = parent;
        }
        return std::nullopt;
      });
}

std::optional<std::uint16_t> UsbProductAtLocation(const UsbNodeLocation& where, std::uint16_t vendor) {
  ScopedDeviceList devices(::SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
  if (devices.Get() == INVALID_HANDLE_VALUE) return std::nullopt;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices.Get(), i, &device); ++i) {
    const std::wstring instance = InstanceIdOf(devices.Get(), device);
    if (!IsUsbDeviceNode(instance)) continue;
    const std::optional<ComPortUsbIdentity> identity = ParseUsbId(instance);
    if (!identity || HexId(identity->vendor) != vendor) continue;
    const UsbNodeLocation location = LocationOf(devices.Get(), device);
    const bool here =
        !where.path.empty() ? SameText(location.path, where.path) : SameText(location.information, where.information);
    if (here) {
      if (const std::optional<std::uint16_t> product = HexId(identity->product)) return product;
    }
  }
  return std::nullopt;
}

// The ports to report as boot monitors although they have no USB identity: the environment
// variable, then the per-user registry value, both ';'-separated.
std::vector<std::string> ConfiguredMonitorPorts() {
  std::vector<std::string> ports;
  for (const std::optional<std::wstring>& list :
       {SettingFromEnvironment(WideFromUtf8(kSambaPortsVariable).c_str()), StoredSetting(L"SambaPorts")}) {
    if (!list) continue;
    for (std::string& port : SplitPortList(Narrow(*list))) ports.push_back(std::move(port));
  }
  return ports;
}

std::vector<MonitorPort> ScanUsbMonitors() {
  std::vector<MonitorPort> monitors;
  const auto add = [&](const std::string& port) {
    const std::string key = PortKey(port);
    if (key.empty()) return;
    for (const MonitorPort& known : monitors) {
      if (known.path == key) return;
    }
    monitors.push_back({std::string(kUsbMonitorPrefix) + key, key});
  };
  for (const std::string& port : UsbMonitorComPorts()) add(port);
  for (const std::string& port : ConfiguredMonitorPorts()) {
    if (PortAttached(port)) add(port);
  }
  return monitors;
}

}  // namespace castorel
