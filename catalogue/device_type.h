#pragma once
// Which model is attached. The codes are the models' USB HID product IDs; 0 means not yet known.

#include <cstdint>
#include <string>

namespace castorel {

using DeviceType = std::int32_t;

constexpr DeviceType kDeviceUnknown = 0;
constexpr DeviceType kDeviceVI640 = 0x640;
constexpr DeviceType kDeviceVI680 = 0x680;

// "VI640", "VI680": the code in capital hexadecimal without leading zeros, as titles show it.
std::string ModelName(DeviceType deviceType);

}  // namespace castorel
