#pragma once

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>

namespace castorel::sim {

// "0x0000ABCD": a register value or address as the log and the report show it.
inline std::string Hex32(uint32_t value) {
  std::ostringstream text;
  text << "0x" << std::uppercase << std::hex << std::setw(8) << std::setfill('0') << value;
  return text.str();
}

}  // namespace castorel::sim
