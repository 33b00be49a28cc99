// castorel scan: the boot monitors attached now, with the port behind each name. Exit status
// 0 when at least one was found, 1 when none, so scripts can wait for a device.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "samba/usb_monitor_scan.h"

int RunScanCommand(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "castorel scan: unknown option '%s'\nusage: castorel scan\n", args.front().c_str());
    return 2;
  }
  const std::vector<castorel::MonitorPort> monitors = castorel::ScanUsbMonitors();
  if (monitors.empty()) {
    std::printf("No SAM-BA boot monitor found.\n");
    return 1;
  }
  for (const castorel::MonitorPort& monitor : monitors) {
    std::printf("%-12s %s\n", monitor.name.c_str(), monitor.path.c_str());
  }
  return 0;
}
