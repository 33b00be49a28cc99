#pragma once

#include <span>
#include <string>

#include "sim/chip.h"

namespace castorel::sim {

// The run report: one JSON object, one line per field.
std::string format_report(Chip& chip);

// Both files are replaced atomically, so a reader never sees half of one.
void write_report(const std::string& path, Chip& chip);
void write_flash_dump(const std::string& path, std::span<const uint8_t> flash);

}  // namespace castorel::sim
