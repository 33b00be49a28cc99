#pragma once
// The Win32 side of device identification: raw-input enumeration.

#include <cstdint>

#include "catalogue/device_identification.h"

namespace castorel {

// GetRawInputDeviceList and GetRawInputDeviceInfoW (RIDI_DEVICEINFO).
class RawInputDeviceSource : public HidDeviceSource {
 public:
  std::vector<InputDeviceInfo> Devices() const override;
};

}  // namespace castorel
