#pragma once
// The Linux tables behind the port checks, open to tests with a fake sysfs and /proc.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/platform/port_checks.h"

namespace castorel::cli {

struct UsbIdentity {
  std::string vendor;   // four lower-case hex digits, "0403"
  std::string product;  // "6001"
};

// The USB device above the character device `device` in the sysfs tree at `sysfsRoot`
// (<root>/dev/char/MAJOR:MINOR and its parent folders); nullopt when it has none (a pty, a
// virtual terminal, a simulator).
std::optional<UsbIdentity> UsbParentOf(const std::filesystem::path& sysfsRoot, dev_t device);

// The sysfs folder of the USB device a character device belongs to (the first folder above its
// dev/char entry with idVendor and idProduct), or nullopt when it is no USB device's.
std::optional<std::filesystem::path> UsbDeviceFolderOf(const std::filesystem::path& sysfsRoot, dev_t device);

// What the kernel's console device `device` is ("the system console", "virtual console 3",
// ...), or empty when it is none: such a device is a screen and keyboard, never a boot monitor,
// whoever holds it. Serial ports that share a major number (ttyS*, 4:64 up) are not consoles.
std::string ConsoleDeviceKind(dev_t device);

struct TerminalOwner {
  dev_t terminal;
  pid_t pid;
  std::string command;
};

// Every process's controlling terminal, from <procRoot>/<pid>/stat (its seventh field).
std::vector<TerminalOwner> ControllingTerminals(const std::filesystem::path& procRoot);

}  // namespace castorel::cli
