// Portable helpers of the boot-monitor scan.

#include <algorithm>
#include <cctype>

#include "monitor/usb_monitor_scan.h"

namespace castorel {
namespace {

// Matches port names without regard to letter case and cuts ';'-separated lists into trimmed
// pieces, using no operating-system call. The size check must come first, because std::equal reads
// as many characters from b as a has.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool IsUsbMonitorName(std::string_view name) {
  // The strict comparison rejects the bare prefix, which names no port, so a true result leaves at
  // least one character after it.
  return name.size() > kUsbMonitorPrefix.size() &&
         EqualsIgnoringCase(name.substr(0, kUsbMonitorPrefix.size()), kUsbMonitorPrefix);
}

std::string FindMonitorPath(const std::vector<MonitorPort>& ports, std::string_view name) {
  for (const MonitorPort& port : ports) {
    if (EqualsIgnoringCase(port.name, name)) return port.path;
  }
  return {};
}

std::vector<std::string> SplitPortList(std::string_view list) {
  std::vector<std::string> pieces;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(';'), list.size());
    std::string_view piece = list.substr(0, end);
    // Drops the ';' along with the piece unless the piece ran to the end: "a;b" loses 2
    // characters, then 1.
    list.remove_prefix(end == list.size() ? end : end + 1);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) piece.remove_prefix(1);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.remove_suffix(1);
    if (!piece.empty()) pieces.emplace_back(piece);
  }
  return pieces;
}

}  // namespace castorel
