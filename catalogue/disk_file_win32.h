#pragma once
// Reading data files the program is given (firmware images, Bluetooth update files) only when
// they are ordinary files on a disk: a device, a pipe or a folder named like one could block
// the program or feed it without end.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace castorel {

enum class DiskFileStatus {
  kOk,
  kCannotOpen,    // missing, or no access
  kNotDiskFile,   // a folder, a device or a pipe
  kTooLarge,      // longer than the bound
  kReadFailed,    // opened, but the bytes could not all be read
};

struct DiskFileRead {
  DiskFileStatus status = DiskFileStatus::kCannotOpen;
  std::vector<std::uint8_t> bytes;
};

// The whole file when it is a disk file of at most maxBytes; its length is checked before
// anything is allocated.
DiskFileRead ReadDiskFile(const std::wstring& path, std::uint64_t maxBytes);

// The state of the file without reading it: kOk for a disk file of any length.
DiskFileStatus CheckDiskFile(const std::wstring& path);

// The path made absolute against the current folder, in the system's own form.
std::wstring AbsolutePath(const std::wstring& path);

}  // namespace castorel
