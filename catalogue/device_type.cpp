/*
 * Forms the model name from the hexadecimal device type: 0x640 gives "VI640".
 */
#include "catalogue/device_type.h"

#include <cstdio>

namespace castorel {

std::string ModelName(DeviceType deviceType) {
  // Large enough for any 32-bit value: two letters, eight digits and the terminator take 11 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "VI%X", static_cast<unsigned>(deviceType));
  return text;
}

}  // namespace castorel
