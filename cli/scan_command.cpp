// castorel scan: the boot monitors attached now, with the port behind each name. Exit status
// 0 when at least one was found, 3 when none, so scripts can wait for a device.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {
namespace {

int RunScan(bool json) {
  const std::vector<MonitorPort> monitors = ScanUsbMonitors();
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const MonitorPort& monitor : monitors) list.push_back({{"name", monitor.name}, {"path", monitor.path}});
    std::puts(nlohmann::ordered_json{{"monitors", list}}
                  .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  .c_str());
  } else if (monitors.empty()) {
    std::printf("No SAM-BA boot monitor found.\n");
  } else {
    for (const MonitorPort& monitor : monitors) std::printf("%-12s %s\n", monitor.name.c_str(), monitor.path.c_str());
  }
  std::fflush(stdout);
  return monitors.empty() ? ExitCode::kNothingToDo : ExitCode::kDone;
}

}  // namespace

void AddScanCommand(CLI::App& app, const OutputOptions&, int& exitCode) {
  auto json = std::make_shared<bool>(false);
  CLI::App* scan = app.add_subcommand("scan", "List the SAM-BA boot monitors attached (exit 3 when none)");
  scan->add_flag("--json", *json, "One JSON object: {\"monitors\": [{\"name\", \"path\"}, ...]}");
  scan->callback([json, &exitCode] { exitCode = RunScan(*json); });
}

}  // namespace castorel::cli
