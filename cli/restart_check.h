#pragma once
// After a reset: did the model's own USB device come back on the port the boot monitor used?
// The port's USB location is taken before the run; the watch starts after the reset and waits
// up to a limit. Each platform has its own file.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/device_type.h"

namespace castorel::cli {

// Where a boot monitor sits on USB: on Linux the USB device's kernel name ("1-2.3").
struct UsbLocation {
  std::string name;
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

}  // namespace castorel::cli
