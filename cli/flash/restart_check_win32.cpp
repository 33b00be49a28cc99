// The restart check on Windows: the boot monitor's USB device node is found from its COM port
// before the run; after the reset the model's own device node (not its HID collection) must
// appear at the same location path, or where the system gives no path, the same location
// information.

#include <thread>

#include "cli/flash/restart_check.h"
#include "common/text_encoding.h"
#include "monitor/usb_monitor_scan_win32.h"

namespace castorel::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollPeriod = std::chrono::milliseconds(100);

}  // namespace

std::optional<UsbLocation> PortUsbLocation(const std::string& openName) {
  const std::optional<UsbNodeLocation> node = UsbLocationOfComPort(openName);
  if (!node) return std::nullopt;
  if (!node->path.empty()) return UsbLocation{Utf8FromWide(node->path), false};
  return UsbLocation{Utf8FromWide(node->information), true};
}

RestartFinding WatchPortForRestart(const UsbLocation& location, std::uint16_t vendorId, std::chrono::milliseconds limit,
                                   const std::function<bool()>& stop) {
  UsbNodeLocation where;
  (location.locationInformation ? where.information : where.path) = WideFromUtf8(location.name);
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + limit;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (const std::optional<std::uint16_t> product = UsbProductAtLocation(where, vendorId)) {
      for (const DeviceType model : {kDeviceVI640, kDeviceVI680}) {
        if (*product == static_cast<std::uint16_t>(model)) {
          return {RestartState::kConfirmed, model, std::chrono::duration<double>(now - start).count()};
        }
      }
    }
    if (stop && stop()) return {RestartState::kNotChecked, std::nullopt, 0.0};
    if (now >= deadline) return {RestartState::kNotSeen, std::nullopt, std::chrono::duration<double>(limit).count()};
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollPeriod, deadline - now));
  }
}

}  // namespace castorel::cli
