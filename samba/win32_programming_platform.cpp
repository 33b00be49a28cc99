#include "samba/win32_programming_platform.h"

#include <windows.h>
#include <objbase.h>

#include <utility>

#include "samba/com_boot_library.h"

namespace castorel {
namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (IsOpen()) CloseHandle(handle_);
  }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

HResult Win32ProgrammingPlatform::InitializeCom() { return CoInitialize(nullptr); }

void Win32ProgrammingPlatform::UninitializeCom() { CoUninitialize(); }

std::unique_ptr<BootLibrary> Win32ProgrammingPlatform::CreateBootLibrary() {
  return ComBootLibrary::Create();
}

std::optional<std::vector<std::uint8_t>> Win32ProgrammingPlatform::ReadAppletFile() {
  const FileHandle file(CreateFileW(appletPath_.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsOpen()) return std::nullopt;

  DWORD sizeHigh = 0;
  const DWORD size = GetFileSize(file.Get(), &sizeHigh);
  // An applet never comes near 4 GB; an empty file would start whatever SRAM holds.
  if (size == INVALID_FILE_SIZE || sizeHigh != 0 || size == 0) return std::nullopt;

  std::vector<std::uint8_t> bytes(size);
  DWORD read = 0;
  if (!ReadFile(file.Get(), bytes.data(), size, &read, nullptr) || read != size)
    return std::nullopt;
  return bytes;
}

}  // namespace castorel
