#pragma once
// Which model is attached, from the system's list of HID devices, and the maker's USB vendor
// ID that a device must carry to count. The list comes through HidDeviceSource, so the search
// can be driven without real hardware.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/device_type.h"
#include "catalogue/vendor_id_setting.h"

namespace castorel {

// One raw-input device as the search sees it; `readable` is false when its information could
// not be read (such a device is passed over).
struct InputDeviceInfo {
  bool readable = false;
  bool isHid = false;
  std::uint32_t vendorId = 0;
  std::uint32_t productId = 0;
};

class HidDeviceSource {
 public:
  virtual ~HidDeviceSource() = default;
  // The system's raw-input devices in its order; empty when the list cannot be read.
  virtual std::vector<InputDeviceInfo> Devices() const = 0;
};

// The product ID of the first HID device with the vendor ID and a known model's product ID;
// nothing when there is none.
std::optional<DeviceType> FindDeviceType(const std::vector<InputDeviceInfo>& devices, std::uint32_t vendorId);

}  // namespace castorel
