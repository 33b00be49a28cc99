#pragma once
// What a port named on the command line must be before the tool opens it: no process's
// terminal, a boot monitor by its USB identity when it has one, and each device named once.
// Every check looks at the system's tables (device numbers, sysfs and /proc on Linux; SetupAPI on
// Windows); none opens the port. Each platform has its own file.

#include <filesystem>
#include <string>
#include <vector>

namespace castorel::cli {

struct PortCheckSystem {
  std::filesystem::path sysfsRoot = "/sys";  // Linux only
  std::filesystem::path procRoot = "/proc";  // Linux only
  std::vector<std::string> monitorPorts;     // ports the user declared boot monitors
};

// Why `path` must not be probed as a boot monitor, or empty. A path that is no serial port (no
// character device; on Windows no COMn name) is left to the open, which says what is wrong with it. `anyPort` lets a
// USB device of another identity through, never a terminal.
std::string PortRefusal(const std::string& path, const PortCheckSystem& system, bool anyPort);

// What the client opens for a port named on the command line: a relative path (a simulator's
// link) made absolute, so that the open and the messages name one file whatever the current
// folder; a Windows COM port's name as it is.
std::string PortOpenName(const std::string& port);

// Other programs that have the port `path` open, as far as the system shows them: on Linux from
// <procRoot>/PID/fd, readable for one's own processes (root: for all). Another reader of the
// port takes the device's answers, so that the device seems silent or out of step.
struct PortHolders {
  std::vector<std::string> programs;  // "picocom (pid 4711)"
  bool complete = false;              // every process was looked at (never on Windows)
};
PortHolders FindPortHolders(const std::string& path, const std::filesystem::path& procRoot = "/proc");

// What two names of one device have in common: the device number of a character device (on
// Windows the COM port's name in capitals), otherwise the path with links resolved.
std::string DeviceKey(const std::string& path);

}  // namespace castorel::cli
