#pragma once

#include <span>
#include <string>

#include "sim/chip.h"

namespace castorel::sim {

// The run report: one JSON object, one line per field.
std::string FormatReport(Chip& chip);

// `path` replaced atomically, so a reader never sees half of it.
void WriteFileAtomically(const std::string& path, const char* data, size_t size);

// Both files are replaced atomically, so a reader never sees half of one.
void WriteReport(const std::string& path, Chip& chip);
void WriteFlashDump(const std::string& path, std::span<const uint8_t> flash);

}  // namespace castorel::sim
