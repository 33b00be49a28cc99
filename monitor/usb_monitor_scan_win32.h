#pragma once
// Windows side of the boot-monitor scan.

#include <optional>
#include <string>
#include <vector>

namespace castorel {

// Ports to report as boot monitors although they carry no USB identity (a Wine COM port on
// the simulator's pty): the CASTOREL_SAMBA_PORTS environment variable, then the REG_SZ value
// HKCU\Software\Velkora\Castorel\SambaPorts, both ';'-separated ("COM9;COM5").
std::vector<std::string> ConfiguredMonitorPorts();

struct ComPortUsbIdentity {
  std::string vendor;   // four lower-case hex digits, "0403"
  std::string product;  // "6001"
};

// The USB device a COM port ("COM9", "\\.\com9") belongs to: the port's own device when it is a
// USB device (a CDC modem), else the nearest USB device above it (a USB-serial bridge); nullopt
// for a port SetupAPI does not list or one with no USB device (a built-in or virtual port).
std::optional<ComPortUsbIdentity> UsbIdentityOfComPort(const std::string& port);

}  // namespace castorel
