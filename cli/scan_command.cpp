// castorel scan: the boot monitors attached now, each by its port. Exit status 0 when at least
// one was found, 3 when none, so scripts can wait for a device.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output/scan_report.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {
namespace {

int RunScan(bool json) {
  const std::vector<MonitorPort> monitors = ScanUsbMonitors();
  // stdout holds ports alone (a script loops over its words); that there are none is for the person.
  std::fputs((json ? JsonLine(ScanJson(monitors)) : ScanText(monitors)).c_str(),
             json || !monitors.empty() ? stdout : stderr);
  std::fflush(stdout);
  return monitors.empty() ? ExitCode::kNothingToDo : ExitCode::kDone;
}

}  // namespace

void AddScanCommand(CLI::App& app, const OutputOptions&, int& exitCode) {
  auto json = std::make_shared<bool>(false);
  CLI::App* scan =
      app.add_subcommand("scan", "List the SAM-BA boot monitors attached, one port a line (exit 3 when none)");
  scan->add_flag("--json", *json, "One JSON object: {\"format\": 1, \"devices\": [{\"port\"}, ...]}");
  scan->callback([json, &exitCode] { exitCode = RunScan(*json); });
}

}  // namespace castorel::cli
