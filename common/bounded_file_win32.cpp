#include <windows.h>

#include <algorithm>

#include "common/bounded_file.h"
#include "common/kernel_handle_win32.h"
#include "common/system_error_text_win32.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;

FileReadStatus Fail(BoundedFile& file, FileReadStatus status, std::string why) {
  file.why = std::move(why);
  return file.status = status;
}

FileReadStatus Open(BoundedFile& file, const fs::path& path, KernelHandle& handle) {
  std::error_code ec;
  file.resolved = fs::absolute(path, ec);
  if (ec) file.resolved = path;
  // Attributes first: opening a device or a pipe may itself wait for the other end.
  const DWORD attributes = ::GetFileAttributesW(file.resolved.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Fail(file, FileReadStatus::kCannotOpen, SystemErrorText(::GetLastError()));
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return Fail(file, FileReadStatus::kNotDiskFile, "not a regular file (a folder)");
  if (attributes & FILE_ATTRIBUTE_DEVICE)
    return Fail(file, FileReadStatus::kNotDiskFile, "not a regular file (a device)");
  handle = KernelHandle(::CreateFileW(file.resolved.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle) return Fail(file, FileReadStatus::kCannotOpen, SystemErrorText(::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD type = ::GetFileType(handle.Get());
  if (type != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle.Get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(file, FileReadStatus::kNotDiskFile,
                type == FILE_TYPE_PIPE   ? "not a regular file (a pipe)"
                : type == FILE_TYPE_CHAR ? "not a regular file (a device or console)"
                                         : "not a regular file");
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle.Get(), &size) || size.QuadPart < 0) {
    return Fail(file, FileReadStatus::kReadFailed, SystemErrorText(::GetLastError()));
  }
  file.size = static_cast<std::uint64_t>(size.QuadPart);
  return file.status = FileReadStatus::kOk;
}

}  // namespace

BoundedFile ReadBoundedFile(const fs::path& path, std::uint64_t maxBytes) {
  BoundedFile file;
  KernelHandle handle;
  if (Open(file, path, handle) != FileReadStatus::kOk) return file;
  if (file.size > maxBytes || file.size > SIZE_MAX) {
    Fail(file, FileReadStatus::kTooLarge, "longer than " + std::to_string(maxBytes) + " bytes");
    return file;
  }
  file.bytes.resize(static_cast<std::size_t>(file.size));
  std::size_t done = 0;
  while (done < file.bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(file.bytes.size() - done, 1u << 30));
    DWORD got = 0;
    // A file that shrinks under us ends the read early: that is a failure, not a short file.
    if (!::ReadFile(handle.Get(), file.bytes.data() + done, want, &got, nullptr) || got == 0) {
      file.bytes.clear();
      Fail(file, FileReadStatus::kReadFailed,
           got == 0 ? "it shrank while being read" : SystemErrorText(::GetLastError()));
      return file;
    }
    done += got;
  }
  return file;
}

FileReadStatus CheckDiskFile(const fs::path& path) {
  BoundedFile file;
  KernelHandle handle;
  return Open(file, path, handle);
}

}  // namespace castorel
