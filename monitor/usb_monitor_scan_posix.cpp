// Boot monitors on Linux: USB CDC ttys with the monitor's identity, then the ports named in
// CASTOREL_SAMBA_PORTS that exist (a simulator's link has no USB identity).

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "monitor/usb_monitor_scan.h"

namespace castorel {

std::vector<MonitorPort> ScanUsbMonitors() {
  std::vector<std::string> paths = FindSysfsMonitorTtys("/sys", "/dev");
  if (const char* configured = std::getenv(kSambaPortsVariable)) {
    for (std::string& path : SplitPortList(configured)) {
      std::error_code ec;
      // Listed once, even when it is also a USB monitor found above.
      if (std::filesystem::exists(path, ec) && std::find(paths.begin(), paths.end(), path) == paths.end()) {
        paths.push_back(std::move(path));
      }
    }
  }
  std::vector<MonitorPort> ports;
  for (std::string& path : paths) {
    ports.push_back({std::string(kUsbMonitorPrefix) + "ARM" + std::to_string(ports.size()), std::move(path)});
  }
  return ports;
}

}  // namespace castorel
