#include "cli/platform/port_presence.h"

#include "monitor/serial_port.h"

namespace castorel::cli {

// A COM port has no file to look at; one that opens, or is held by another program, is there.
bool PortPresent(const std::string& port) {
  PortOpenFailure failure;
  if (OpenSerialPort(port, &failure) != nullptr) return true;
  return failure.busy;
}

std::string PortAppearance(const std::string&) { return {}; }

}  // namespace castorel::cli
