#pragma once
// Which model is attached. The codes are the models' USB HID product IDs; 0 means not yet known.

#include <cstdint>

namespace castorel {

using DeviceType = std::int32_t;

constexpr DeviceType kDeviceUnknown = 0;
constexpr DeviceType kDeviceVI640 = 0x640;
constexpr DeviceType kDeviceVI680 = 0x680;

}  // namespace castorel
