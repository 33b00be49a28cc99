/*
 * Renders the found monitors, in the order given, as JSON or as plain text.
 */
#include "cli/output/scan_report.h"

namespace castorel::cli {

Json ScanJson(const std::vector<MonitorPort>& monitors) {
  Json devices = Json::array();
  for (const MonitorPort& monitor : monitors) devices.push_back({{"port", monitor.path}});
  return DevicesEnvelope(std::move(devices));
}

std::string ScanText(const std::vector<MonitorPort>& monitors) {
  // Only the text form has this sentence; ScanJson gives an empty "devices" list.
  if (monitors.empty()) return "No SAM-BA boot monitor found.\n";
  std::string text;
  for (const MonitorPort& monitor : monitors) text += monitor.path + "\n";
  return text;
}

}  // namespace castorel::cli
