// Boot monitors on Linux: USB CDC ttys with the monitor's identity (below the sysfs root and
// device folder settings), then the ports named in CASTOREL_SAMBA_PORTS that exist (a
// simulator's link has no USB identity).

#include "common/setting.h"
#include "monitor/system_folders.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel {

std::vector<MonitorPort> ScanUsbMonitors() {
  return ScanSysfsMonitors(SysfsRoot(), DeviceFolder(), Utf8SettingFromEnvironment(kSambaPortsVariable).value_or(""));
}

}  // namespace castorel
