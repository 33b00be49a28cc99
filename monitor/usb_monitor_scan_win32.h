#pragma once
// Windows side of the boot-monitor scan.

#include <string>
#include <vector>

namespace castorel {

// Ports to report as boot monitors although they carry no USB identity (a Wine COM port on
// the simulator's pty): the CASTOREL_SAMBA_PORTS environment variable, then the REG_SZ value
// HKCU\Software\Velkora\Castorel\SambaPorts, both ';'-separated ("COM9;COM5").
std::vector<std::string> ConfiguredMonitorPorts();

}  // namespace castorel
