#pragma once
// What castorel scan prints about the boot monitors it found. Each is named by the port the
// system gives it (/dev/ttyACM0, COM3): the "\usb\ARMn" names of the boot library's scan
// are no names a POSIX shell leaves alone.

#include <string>
#include <vector>

#include "cli/output/json_output.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {

// {"format": 2, "devices": [{"port": "/dev/ttyACM0"}, ...]}
Json ScanJson(const std::vector<MonitorPort>& monitors);

// One port a line, or a sentence when there is none.
std::string ScanText(const std::vector<MonitorPort>& monitors);

}  // namespace castorel::cli
