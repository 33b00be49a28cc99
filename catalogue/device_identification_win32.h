#pragma once
// The Win32 side of device identification: raw-input enumeration and the vendor ID setting.

#include <cstdint>

#include "catalogue/device_identification.h"

namespace castorel {

// GetRawInputDeviceList and GetRawInputDeviceInfoW (RIDI_DEVICEINFO).
class RawInputDeviceSource : public HidDeviceSource {
 public:
  std::vector<InputDeviceInfo> Devices() const override;
};

// The vendor ID setting: the environment variable CASTOREL_VENDOR_ID, else the value
// VendorId (REG_DWORD, or REG_SZ in hexadecimal) under HKCU\Software\Velkora\Castorel,
// else kDefaultVendorId. A value that does not parse is passed over.
std::uint16_t ConfiguredVendorId();

}  // namespace castorel
