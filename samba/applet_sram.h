#pragma once
// Where the flash applet sits in the chip's internal SRAM, and so how large an applet file can
// be: everything from its load address to the end of SRAM (the same on both chips).

#include <cstdint>

#include "applet/applet_mailbox.h"

namespace castorel {

inline constexpr std::uint32_t kSramEndAddress = 0x00210000;
inline constexpr std::uint32_t kAppletLoadAddress = APPLET_LOAD_ADDRESS;
inline constexpr std::uint32_t kAppletMaxBytes = kSramEndAddress - kAppletLoadAddress;

}  // namespace castorel
