#include "cli/platform/port_checks_posix.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

// The terminal every process reaches as /dev/tty: its own.
const dev_t kOwnTerminal = makedev(5, 0);

std::optional<dev_t> CharacterDevice(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
  return info.st_rdev;
}

// The kernel's encoding of a device number in /proc/PID/stat: minor bits 7-0 and 31-20, major
// bits 19-8.
dev_t DecodeTtyNumber(unsigned long long number) {
  const auto major = static_cast<unsigned>((number >> 8) & 0xFFF);
  const auto minor = static_cast<unsigned>((number & 0xFF) | ((number >> 12) & 0xFFF00));
  return makedev(major, minor);
}

}  // namespace

std::string ConsoleDeviceKind(dev_t device) {
  const unsigned number = minor(device);
  switch (major(device)) {
    case 5: return number == 1 ? "the system console" : "";
    case 4:
      // 4:0 is the console in use; 4:1-63 the virtual consoles; 4:64 up the serial ports.
      if (number == 0) return "the virtual console in use";
      return number < 64 ? "virtual console " + std::to_string(number) : "";
    case 7: return "a virtual console's screen memory";
    default: return "";
  }
}

std::optional<fs::path> UsbDeviceFolderOf(const fs::path& sysfsRoot, dev_t device) {
  std::error_code ec;
  const fs::path top = fs::canonical(sysfsRoot, ec);
  if (ec) return std::nullopt;
  const fs::path link =
      sysfsRoot / "dev" / "char" / (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
  fs::path folder = fs::canonical(link, ec);
  if (ec) return std::nullopt;
  // The tty's folder lies below its USB interface, which lies below the USB device.
  for (; folder != top && folder.has_relative_path(); folder = folder.parent_path()) {
    if (fs::exists(folder / "idVendor", ec) && fs::exists(folder / "idProduct", ec)) return folder;
  }
  return std::nullopt;
}

std::optional<UsbIdentity> UsbParentOf(const fs::path& sysfsRoot, dev_t device) {
  const std::optional<fs::path> folder = UsbDeviceFolderOf(sysfsRoot, device);
  if (!folder) return std::nullopt;
  return UsbIdentity{ReadSysfsIdFile(*folder / "idVendor"), ReadSysfsIdFile(*folder / "idProduct")};
}

std::vector<TerminalOwner> ControllingTerminals(const fs::path& procRoot) {
  std::vector<TerminalOwner> owners;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(procRoot, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
      continue;
    }
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;  // the process has ended
    // "PID (COMMAND) STATE PPID PGRP SESSION TTY_NR ...": the command may hold blanks and ')'.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long long parent = 0, group = 0, session = 0;
    unsigned long long tty = 0;
    if (!(fields >> state >> parent >> group >> session >> tty) || tty == 0) continue;
    owners.push_back(
        {DecodeTtyNumber(tty), static_cast<pid_t>(std::stoll(name)), line.substr(open + 1, close - open - 1)});
  }
  return owners;
}

std::string PortRefusal(const std::string& path, const PortCheckSystem& system, bool anyPort) {
  const std::optional<dev_t> device = CharacterDevice(path);
  if (!device) return {};
  if (*device == kOwnTerminal) {
    return path + " is this program's own terminal, not a boot monitor's port";
  }
  if (const std::string console = ConsoleDeviceKind(*device); !console.empty()) {
    return path + " is " + console + ", not a boot monitor's port";
  }
  for (const TerminalOwner& owner : ControllingTerminals(system.procRoot)) {
    if (owner.terminal == *device) {
      return path + " is the terminal of process " + std::to_string(owner.pid) + " (" + owner.command +
             "), not a boot monitor's port";
    }
  }
  if (anyPort) return {};
  for (const std::string& monitor : system.monitorPorts) {
    if (CharacterDevice(monitor) == device) return {};
  }
  const std::optional<UsbIdentity> usb = UsbParentOf(system.sysfsRoot, *device);
  if (!usb || (usb->vendor == kSambaVendorId && usb->product == kSambaProductId)) return {};
  return path + " is " + usb->vendor + ":" + usb->product + ", not a boot monitor (" + std::string(kSambaVendorId) +
         ":" + std::string(kSambaProductId) + "); use --any-port to try it anyway";
}

PortHolders FindPortHolders(const std::string& path, const fs::path& procRoot) {
  PortHolders holders;
  const std::optional<dev_t> device = CharacterDevice(path);
  if (!device) return holders;
  holders.complete = true;
  const std::string self = std::to_string(::getpid());
  // Processes come and go while they are listed: every step takes its error instead of throwing.
  const fs::directory_iterator end;
  std::error_code ec;
  for (fs::directory_iterator process(procRoot, ec); !ec && process != end; process.increment(ec)) {
    const std::string pid = process->path().filename().string();
    if (pid.empty() || pid == self ||
        !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); })) {
      continue;
    }
    std::error_code fdError;
    bool holds = false;
    for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && !holds && fd != end;
         fd.increment(fdError)) {
      holds = CharacterDevice(fd->path().string()) == device;
    }
    // A process that has ended meanwhile holds nothing; one we may not look into may.
    if (fdError && fdError != std::errc::no_such_file_or_directory) holders.complete = false;
    if (!holds) continue;
    std::ifstream comm(process->path() / "comm");
    std::string name;
    std::getline(comm, name);
    holders.programs.push_back((name.empty() ? "a program" : name) + " (pid " + pid + ")");
  }
  if (ec) holders.complete = false;
  return holders;
}

std::string PortOpenName(const std::string& port) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(port, ec);
  return ec || !fs::path(port).is_relative() ? port : absolute.string();
}

std::string DeviceKey(const std::string& path) {
  if (const std::optional<dev_t> device = CharacterDevice(path)) {
    return "device " + std::to_string(major(*device)) + ":" + std::to_string(minor(*device));
  }
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return "path " + (ec ? fs::path(path).lexically_normal() : resolved).string();
}

}  // namespace castorel::cli
