#pragma once
// Formatting the tool's commands share: printf-style text of any length, and the chip ID as
// every command shows it.

#include <cstdint>
#include <string>

namespace castorel::cli {

// printf into a string as long as the text needs; nothing is cut.
std::string FormatText(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// "0x270B0940": all eight hex digits, as the chip's datasheet writes its ID.
std::string ChipIdText(std::uint32_t chipId);

}  // namespace castorel::cli
