/*
 * Reduces a gathered device list to one model in a single pass that keeps no state.
 */
#include "catalogue/device_identification.h"

namespace castorel {

std::optional<DeviceType> FindDeviceType(const std::vector<InputDeviceInfo>& devices, std::uint32_t vendorId) {
  for (const InputDeviceInfo& device : devices) {
    if (!device.readable || !device.isHid || device.vendorId != vendorId) continue;
    // With both models attached, the one listed earlier wins.
    if (device.productId == static_cast<std::uint32_t>(kDeviceVI640) ||
        device.productId == static_cast<std::uint32_t>(kDeviceVI680))
      return static_cast<DeviceType>(device.productId);
  }
  return std::nullopt;
}

}  // namespace castorel
