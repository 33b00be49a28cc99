#include "cli/flash/restart_check_posix.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "cli/platform/port_checks_posix.h"
#include "monitor/system_folders.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPollPeriod = std::chrono::milliseconds(100);

std::string FourHexDigits(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
  return text;
}

// The model whose product ID the USB device at `folder` carries, if its vendor is the maker's.
std::optional<DeviceType> ModelAt(const fs::path& folder, std::uint16_t vendorId) {
  if (ReadSysfsIdFile(folder / "idVendor") != FourHexDigits(vendorId)) return std::nullopt;
  const std::string product = ReadSysfsIdFile(folder / "idProduct");
  for (const DeviceType model : {kDeviceVI640, kDeviceVI680}) {
    if (product == FourHexDigits(static_cast<unsigned>(model))) return model;
  }
  return std::nullopt;
}

}  // namespace

std::optional<UsbLocation> UsbLocationOf(const fs::path& sysfsRoot, dev_t device) {
  const std::optional<fs::path> folder = UsbDeviceFolderOf(sysfsRoot, device);
  if (!folder) return std::nullopt;
  return UsbLocation{folder->filename().string()};
}

RestartFinding WatchForRestart(const fs::path& sysfsRoot, const UsbLocation& location, std::uint16_t vendorId,
                               std::chrono::milliseconds limit, const std::function<bool()>& stop) {
  const fs::path folder = sysfsRoot / "bus" / "usb" / "devices" / location.name;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + limit;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (const std::optional<DeviceType> model = ModelAt(folder, vendorId)) {
      return {RestartState::kConfirmed, model, std::chrono::duration<double>(now - start).count()};
    }
    if (stop && stop()) return {RestartState::kNotChecked, std::nullopt, 0.0};
    if (now >= deadline) {
      return {RestartState::kNotSeen, std::nullopt, std::chrono::duration<double>(limit).count()};
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollPeriod, deadline - now));
  }
}

std::optional<UsbLocation> PortUsbLocation(const std::string& openName) {
  struct stat info {};
  if (::stat(openName.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
  return UsbLocationOf(SysfsRoot(), info.st_rdev);
}

RestartFinding WatchPortForRestart(const UsbLocation& location, std::uint16_t vendorId, std::chrono::milliseconds limit,
                                   const std::function<bool()>& stop) {
  return WatchForRestart(SysfsRoot(), location, vendorId, limit, stop);
}

}  // namespace castorel::cli
