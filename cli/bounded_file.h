#pragma once
// Reading an input file (firmware image, flash applet) without trusting what the path names:
// only a regular file is read, and never more than a bound, so a FIFO cannot block the tool
// and /dev/zero cannot exhaust its memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace castorel::cli {

struct BoundedFile {
  bool ok = false;
  std::filesystem::path resolved;  // symlinks followed; empty when the path does not resolve
  std::vector<std::uint8_t> bytes;  // at most the bound
  bool truncated = false;           // the file holds more than the bound
  std::string why;                  // when !ok: a short reason ("not a regular file (a FIFO)")
};

// Reads up to `maxBytes` bytes of the regular file at `path`.
BoundedFile ReadBoundedFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace castorel::cli
