#include "cli/platform/port_presence.h"

#include <windows.h>

#include "common/system_error_text_win32.h"
#include "monitor/serial_port.h"

namespace castorel::cli {

// A COM port has no file to look at; one that opens, or is held by another program, is there.
bool PortPresent(const std::string& port) {
  PortOpenFailure failure;
  if (OpenSerialPort(port, &failure) != nullptr) return true;
  return failure.busy;
}

// A port in use answers "access denied" here, which waiting does not mend; a port whose driver
// is not ready yet is not found.
bool OpenMayStillSettle(const std::string& reason) {
  return reason.find(SystemErrorText(ERROR_FILE_NOT_FOUND)) != std::string::npos;
}

std::string PortAppearance(const std::string&) { return {}; }

}  // namespace castorel::cli
