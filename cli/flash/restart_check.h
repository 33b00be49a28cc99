#pragma once
// After a reset: did the model's own USB device come back on the port the boot monitor used?
// The port's USB location is taken before the run; the watch starts after the reset and waits
// up to a limit. Each platform has its own file.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/device_type.h"

namespace castorel::cli {

// Where a boot monitor sits on USB: on Linux the USB device's kernel name ("1-2.3"); on
// Windows the USB device node's location path, or where the system gives none its location
// information ("Port_#0003.Hub_#0002").
struct UsbLocation {
  std::string name;
  bool locationInformation = false;  // Windows: `name` is the location information
};

enum class RestartState {
  kNotChecked,  // the port has no USB location (a pseudo-terminal), or no check was asked for
  kConfirmed,   // a HID device of the maker's vendor ID and a model's product ID is there
  kNotSeen,     // nothing of the kind within the limit
};

struct RestartFinding {
  RestartState state = RestartState::kNotChecked;
  std::optional<DeviceType> model;  // the product ID it came back with, when confirmed
  double seconds = 0.0;             // from the start of the watch to the sighting, or the limit
};

// "confirmed", "not seen", "not checked".
const char* RestartStateText(RestartState state);

// How long the watch waits when neither the option nor the setting says: a firmware that starts
// takes a second or two to appear on USB.
constexpr std::chrono::milliseconds kDefaultRestartTimeout{15000};

// Seconds, a decimal number from 0 to 3600; nothing otherwise.
std::optional<std::chrono::milliseconds> ParseRestartTimeout(const std::string& text);

// CASTOREL_RESTART_TIMEOUT / RestartTimeout, else kDefaultRestartTimeout. A value that does not
// parse is passed over.
std::chrono::milliseconds ConfiguredRestartTimeout();

// What a device's run does after a reset that went out.
struct RestartWatchRequest {
  bool confirm = true;  // false: nothing is watched, the finding stays "not checked"
  std::chrono::milliseconds limit = kDefaultRestartTimeout;
  std::uint16_t vendorId = 0;

  // Confirming, with the limit and the vendor ID the settings give.
  static RestartWatchRequest FromSettings();
};

// The USB location of the port the client opens, taken before the run; nullopt when it has none
// (a pseudo-terminal, a port of no USB device).
std::optional<UsbLocation> PortUsbLocation(const std::string& openName);

// Waits up to `limit` for the model's own device (`vendorId`, a model's product ID) at
// `location`; `stop` is asked between looks and ends the watch early ("not checked").
RestartFinding WatchPortForRestart(const UsbLocation& location, std::uint16_t vendorId, std::chrono::milliseconds limit,
                                   const std::function<bool()>& stop = {});

}  // namespace castorel::cli
