#include "cli/platform/port_checks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/platform/platform_path.h"
#include "monitor/usb_monitor_scan.h"
#include "monitor/usb_monitor_scan_win32.h"

namespace castorel::cli {
namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// "COM9", "com9" and "\\.\COM9" -> "COM9"; nullopt for anything that is no COM port's name.
std::optional<std::string> ComName(const std::string& path) {
  std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
  name = Upper(name);
  if (name.size() < 4 || name.compare(0, 3, "COM") != 0) return std::nullopt;
  if (!std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return name;
}

// The names under which Windows hands out the process's own console.
bool IsConsoleName(const std::string& path) {
  std::string name = Upper(path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path);
  return name == "CON" || name == "CONIN$" || name == "CONOUT$";
}

}  // namespace

std::string PortRefusal(const std::string& path, const PortCheckSystem& system, bool anyPort) {
  if (IsConsoleName(path)) return path + " is this program's own console, not a boot monitor's port";
  const std::optional<std::string> com = ComName(path);
  if (!com) {
    // Opening a folder as a file fails as a port held by another program does; say what it is.
    std::error_code ec;
    if (std::filesystem::is_directory(PathFromUtf8(path), ec)) return path + " is a folder, not a boot monitor's port";
    return {};
  }
  if (anyPort) return {};
  for (const std::string& monitor : system.monitorPorts) {
    if (ComName(monitor) == com) return {};
  }
  for (const std::string& configured : ConfiguredMonitorPorts()) {
    if (ComName(configured) == com) return {};
  }
  const std::optional<ComPortUsbIdentity> usb = UsbIdentityOfComPort(*com);
  if (!usb || (usb->vendor == kSambaVendorId && usb->product == kSambaProductId)) return {};
  return path + " is " + usb->vendor + ":" + usb->product + ", not a boot monitor (" + std::string(kSambaVendorId) +
         ":" + std::string(kSambaProductId) + "); use --any-port to try it anyway";
}

std::string PortOpenName(const std::string& port) {
  if (ComName(port)) return port;
  std::error_code ec;
  const std::filesystem::path path = PathFromUtf8(port);
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec || !path.is_relative() ? port : Utf8Path(absolute);
}

std::string DeviceKey(const std::string& path) {
  if (const std::optional<std::string> com = ComName(path)) return "port " + *com;
  std::error_code ec;
  const std::filesystem::path named = PathFromUtf8(path);
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(named, ec), ec);
  const std::string text = Utf8Path(ec ? named.lexically_normal() : resolved);
  // File names ignore case here.
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "path " + lower;
}

// Windows shows no other holder of a port: it refuses a second opener, and where it does not
// (Wine) the port's lock does.
PortHolders FindPortHolders(const std::string&, const std::filesystem::path&) { return {}; }

}  // namespace castorel::cli
