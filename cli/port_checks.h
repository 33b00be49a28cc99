#pragma once
// What a port named on the command line must be before the tool opens it: no process's
// terminal, a boot monitor by its USB identity when it has one, and each device named once.
// Every check looks at the path's device number and the system's tables; none opens the port.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace castorel::cli {

struct UsbIdentity {
  std::string vendor;   // four lower-case hex digits, "0403"
  std::string product;  // "6001"
};

// The USB device above the character device `device` in the sysfs tree at `sysfsRoot`
// (<root>/dev/char/MAJOR:MINOR and its parent folders); nullopt when it has none (a pty, a
// virtual terminal, a simulator).
std::optional<UsbIdentity> UsbParentOf(const std::filesystem::path& sysfsRoot, dev_t device);

struct TerminalOwner {
  dev_t terminal;
  pid_t pid;
  std::string command;
};

// Every process's controlling terminal, from <procRoot>/<pid>/stat (its seventh field).
std::vector<TerminalOwner> ControllingTerminals(const std::filesystem::path& procRoot);

struct PortCheckSystem {
  std::filesystem::path sysfsRoot = "/sys";
  std::filesystem::path procRoot = "/proc";
  std::vector<std::string> monitorPorts;  // ports the user declared boot monitors
};

// Why `path` must not be probed as a boot monitor, or empty. A path that does not resolve to a
// character device is left to the open, which says what is wrong with it. `anyPort` lets a USB
// device of another identity through, never a terminal.
std::string PortRefusal(const std::string& path, const PortCheckSystem& system, bool anyPort);

// What two names of one device have in common: the device number of a character device,
// otherwise the path with links resolved.
std::string DeviceKey(const std::string& path);

}  // namespace castorel::cli
