#pragma once
// Finding SAM-BA boot monitors (USB 03EB:6124) and naming them "\usb\..." so that a name
// from a scan maps back to its port.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace castorel {

constexpr std::string_view kUsbMonitorPrefix = "\\usb\\";
constexpr std::string_view kSambaVendorId = "03eb";
constexpr std::string_view kSambaProductId = "6124";
// Ports to present as boot monitors although they carry no USB identity (a simulator's pty
// link, a Wine COM port): ';'-separated.
constexpr const char* kSambaPortsVariable = "CASTOREL_SAMBA_PORTS";

struct MonitorPort {
  std::string name;  // "\usb\ARM0", "\usb\COM9"
  std::string path;  // what OpenSerialPort takes
};

// The boot monitors attached now, in a stable order.
std::vector<MonitorPort> ScanUsbMonitors();

// The port path behind a "\usb\..." name in `ports`; empty when none matches.
std::string FindMonitorPath(const std::vector<MonitorPort>& ports, std::string_view name);

bool IsUsbMonitorName(std::string_view name);

// "a; b;;c" -> {"a", "b", "c"}: pieces trimmed of blanks, empty ones dropped.
std::vector<std::string> SplitPortList(std::string_view list);

// Linux: the text of a sysfs USB ID file ("idVendor", "idProduct") in lower case; empty when it
// cannot be read.
std::string ReadSysfsIdFile(const std::filesystem::path& file);

// Linux: the tty devices under <sysfsRoot>/class/tty whose USB device is 03EB:6124, as
// <devDir>/<tty name>, in natural order (ttyACM2 before ttyACM10).
std::vector<std::string> FindSysfsMonitorTtys(const std::filesystem::path& sysfsRoot,
                                              const std::filesystem::path& devDir);

// Linux: what ScanUsbMonitors finds in the sysfs tree at `sysfsRoot`: those ttys, then the ports
// of the ';'-separated `configuredPorts` that exist, each listed once and named "\usb\ARMn" in
// that order.
std::vector<MonitorPort> ScanSysfsMonitors(const std::filesystem::path& sysfsRoot, const std::filesystem::path& devDir,
                                           std::string_view configuredPorts);

}  // namespace castorel
