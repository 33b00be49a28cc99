#pragma once
// The firmware image as the programming run borrows it from the document: the element count
// and the bytes, neither owned.

#include <cstdint>

namespace castorel {

struct FirmwareView {
  std::int32_t count = 0;
  const std::uint8_t* bytes = nullptr;
};

}  // namespace castorel
