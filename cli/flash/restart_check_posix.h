#pragma once
// The Linux side of the restart check, open to tests with a made-up sysfs tree.

#include <sys/types.h>

#include <filesystem>

#include "cli/flash/restart_check.h"

namespace castorel::cli {

// The USB device above the character device `device` (<root>/dev/char/MAJOR:MINOR and its
// parents); nullopt when it has none.
std::optional<UsbLocation> UsbLocationOf(const std::filesystem::path& sysfsRoot, dev_t device);

// Polls <root>/bus/usb/devices/<name>/idVendor and idProduct until they show `vendorId` and a
// model's product ID (0640, 0680), or `limit` has passed.
// `stop` is asked between looks; true ends the watch as "not checked".
RestartFinding WatchForRestart(const std::filesystem::path& sysfsRoot, const UsbLocation& location,
                               std::uint16_t vendorId, std::chrono::milliseconds limit,
                               const std::function<bool()>& stop = {});

}  // namespace castorel::cli
