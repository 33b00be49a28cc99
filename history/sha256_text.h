#pragma once
// Digest bytes as the lower-case hex text the history stores.

#include <cstdint>
#include <span>
#include <string>

namespace castorel {

inline std::string LowerHex(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace castorel
