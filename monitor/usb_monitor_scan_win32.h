#pragma once
// Windows side of the boot-monitor scan.

#include <cstdint>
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

// Where a USB device node sits: its first location path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)
// #USB(3)") and its location information ("Port_#0003.Hub_#0002"); either may be empty.
struct UsbNodeLocation {
  std::wstring path;
  std::wstring information;
};

// The location of the USB device node a COM port belongs to (the port's own node, or the nearest
// USB device above it that is no interface); nullopt when it has none or neither part is known.
std::optional<UsbNodeLocation> UsbLocationOfComPort(const std::string& port);

// The product ID of a present USB device node of `vendor` at `where`: the device's own node, not
// one of its interfaces (MI_xx) or HID collections. Location paths are compared when `where` has
// one, else the location information. nullopt when there is no such node.
std::optional<std::uint16_t> UsbProductAtLocation(const UsbNodeLocation& where, std::uint16_t vendor);

}  // namespace castorel
