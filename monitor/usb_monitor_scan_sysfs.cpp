// Linux sysfs: which ttys belong to a USB device with the boot monitor's vendor and product.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "monitor/usb_monitor_scan.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;

// ttyACM2 < ttyACM10: compare the letters, then the trailing number by value.
bool NaturalLess(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    std::size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    return std::pair{s.substr(0, digits), s.substr(digits)};
  };
  const auto [stemA, numberA] = split(a);
  const auto [stemB, numberB] = split(b);
  if (stemA != stemB) return stemA < stemB;
  if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
  return numberA < numberB;
}

}  // namespace

std::string ReadSysfsIdFile(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  in >> text;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::string> FindSysfsMonitorTtys(const fs::path& sysfsRoot, const fs::path& devDir) {
  std::vector<std::string> ttys;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(sysfsRoot / "class" / "tty", ec)) {
    // <tty>/device is the USB interface; its parent is the USB device with the ID files.
    const fs::path interfaceDir = fs::canonical(entry.path() / "device", ec);
    if (ec) {
      ec.clear();
      continue;
    }
    const fs::path usbDevice = interfaceDir.parent_path();
    if (ReadSysfsIdFile(usbDevice / "idVendor") == kSambaVendorId &&
        ReadSysfsIdFile(usbDevice / "idProduct") == kSambaProductId) {
      ttys.push_back(entry.path().filename().string());
    }
  }
  std::sort(ttys.begin(), ttys.end(), NaturalLess);
  for (std::string& tty : ttys) tty = (devDir / tty).string();
  return ttys;
}

std::vector<MonitorPort> ScanSysfsMonitors(const fs::path& sysfsRoot, const fs::path& devDir,
                                           std::string_view configuredPorts) {
  std::vector<std::string> paths = FindSysfsMonitorTtys(sysfsRoot, devDir);
  for (std::string& path : SplitPortList(configuredPorts)) {
    std::error_code ec;
    // Listed once, even when it is also a USB monitor found above.
    if (fs::exists(path, ec) && std::find(paths.begin(), paths.end(), path) == paths.end()) {
      paths.push_back(std::move(path));
    }
  }
  std::vector<MonitorPort> ports;
  for (std::string& path : paths) {
    ports.push_back({std::string(kUsbMonitorPrefix) + "ARM" + std::to_string(ports.size()), std::move(path)});
  }
  return ports;
}

}  // namespace castorel
