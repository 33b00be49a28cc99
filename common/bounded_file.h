#pragma once
// Reading an input file (firmware image, flash applet, update file) without trusting what the
// path names: only an ordinary file on a disk is read, and only when it is no longer than a
// bound, so a FIFO, a device or a console cannot block the reader and an endless device cannot
// exhaust its memory. POSIX and Win32 files implement it; the build picks one.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace castorel {

enum class FileReadStatus {
  kOk,
  kCannotOpen,   // missing, or no access
  kNotDiskFile,  // a folder, a device, a pipe or a socket
  kTooLarge,     // longer than the bound: nothing was read
  kReadFailed,   // opened, but its bytes could not all be read
};

struct BoundedFile {
  FileReadStatus status = FileReadStatus::kCannotOpen;
  std::filesystem::path resolved;   // the path made absolute (links followed where the system can)
  std::vector<std::uint8_t> bytes;  // the whole file when status is kOk
  std::uint64_t size = 0;           // the file's length, once it is known to be a disk file
  std::string why;                  // when not kOk: a short reason ("not a regular file (a FIFO)")

  bool Ok() const { return status == FileReadStatus::kOk; }
};

// The whole file at `path` when it is an ordinary disk file of at most `maxBytes`; its length is
// checked before anything is allocated.
BoundedFile ReadBoundedFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// What reading the file would meet, without reading it: kOk for a disk file of any length.
FileReadStatus CheckDiskFile(const std::filesystem::path& path);

}  // namespace castorel
