#pragma once
// Writing a file that is either whole or not there: the bytes go into a temporary file beside
// it, are flushed to the disk, and the temporary file is then renamed to the name asked for.
// On any failure the temporary file is removed, so nothing half written is left anywhere.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace castorel::cli {

// Empty when `path` now holds `bytes`; otherwise why not. With `replace` false an existing
// file at `path` is never replaced, even one made while the bytes were written.
std::string WriteWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool replace);

// Why `path` cannot name a file of its own: on Windows a device name (NUL, CON, AUX, COM1, with
// any extension, in any folder) names the device instead; empty when it can (always elsewhere).
std::string ReservedNameProblem(const std::filesystem::path& path);

// The temporary name used beside `path` (for tests that look for leftovers).
bool IsTemporaryNameFor(const std::filesystem::path& path, const std::filesystem::path& candidate);

}  // namespace castorel::cli
