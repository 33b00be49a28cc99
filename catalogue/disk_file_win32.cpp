/*
 * Opens a path only once its attributes, handle type and size have passed, then reads the whole
 * file into memory within the caller's bound. OpenDiskFile makes the checks and returns a status
 * with an owned handle. ReadDiskFile goes on to read from that same handle, while CheckDiskFile
 * keeps the status and lets the handle close.
 */
#include "catalogue/disk_file_win32.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace castorel {
namespace {

struct HandleCloser {
  using pointer = HANDLE;
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// The handle is set only together with kOk; each other status comes with a null handle and size 0.
struct OpenedFile {
  DiskFileStatus status;
  FileHandle handle;
  std::uint64_t size = 0;
};

OpenedFile OpenDiskFile(const std::wstring& path) {
  // Attributes first: opening a device or a pipe may itself wait for the other end.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {DiskFileStatus::kCannotOpen, nullptr};
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    return {DiskFileStatus::kNotDiskFile, nullptr};
  }
  HANDLE raw = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return {DiskFileStatus::kCannotOpen, nullptr};
  FileHandle file(raw);
  BY_HANDLE_FILE_INFORMATION info{};
  // The attributes above were read by name, and the name may stand for something else by now, so
  // the opened handle is checked again.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return {DiskFileStatus::kNotDiskFile, nullptr};
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
    return {DiskFileStatus::kReadFailed, nullptr};
  }
  return {DiskFileStatus::kOk, std::move(file), static_cast<std::uint64_t>(size.QuadPart)};
}

}  // namespace

DiskFileRead ReadDiskFile(const std::wstring& path, std::uint64_t maxBytes) {
  OpenedFile file = OpenDiskFile(path);
  if (file.status != DiskFileStatus::kOk) return {file.status, {}};
  // The second test matters where size_t is 32 bits wide: the cast below would otherwise cut the
  // length.
  if (file.size > maxBytes || file.size > std::numeric_limits<std::size_t>::max()) {
    return {DiskFileStatus::kTooLarge, {}};
  }
  DiskFileRead result{DiskFileStatus::kOk, std::vector<std::uint8_t>(static_cast<std::size_t>(file.size))};
  std::size_t done = 0;
  while (done < result.bytes.size()) {
    // ReadFile counts in a DWORD, so a large file is read in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three calls.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(result.bytes.size() - done, 1u << 30));
    DWORD got = 0;
    // A file that shrinks under us ends the read early: that is a failure, not a short image.
    if (!::ReadFile(file.handle.get(), result.bytes.data() + done, want, &got, nullptr) || got == 0) {
      return {DiskFileStatus::kReadFailed, {}};
    }
    done += got;
  }
  return result;
}

DiskFileStatus CheckDiskFile(const std::wstring& path) { return OpenDiskFile(path).status; }

std::wstring AbsolutePath(const std::wstring& path) {
  if (path.empty()) return path;
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // The first call counted the terminator, a successful second one does not, so success is below
  // needed. Otherwise the path goes back as it was given.
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

}  // namespace castorel
