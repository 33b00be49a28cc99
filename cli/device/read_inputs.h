#pragma once
// Checks of what the reading commands are given, made before any port opens.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace castorel::cli {

// A byte count in decimal or 0x hex, 1 to the larger chip's flash; nothing, and why, otherwise.
std::optional<std::size_t> ParseReadSize(std::string_view text, std::string* why);

// Why `file` cannot be written as a new file (or, with `replace`, replaced), or empty: a folder,
// anything but a regular file, an existing file without `replace`, a missing parent folder.
std::string OutputFileProblem(const std::filesystem::path& file, bool replace);

}  // namespace castorel::cli
