#include "samba/win32_programming_platform.h"

#include <windows.h>
#include <objbase.h>

#include "common/chip_map.h"
#include "common/kernel_handle_win32.h"
#include "samba/com_boot_library.h"

namespace castorel {
HResult Win32ProgrammingPlatform::InitializeCom() { return CoInitialize(nullptr); }

void Win32ProgrammingPlatform::UninitializeCom() { CoUninitialize(); }

std::unique_ptr<BootLibrary> Win32ProgrammingPlatform::CreateBootLibrary() { return ComBootLibrary::Create(); }

std::optional<std::vector<std::uint8_t>> Win32ProgrammingPlatform::ReadAppletFile() {
  const KernelHandle file(CreateFileW(m_appletPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return std::nullopt;

  // A pipe or a device named like the applet has no size to trust and may block the read for
  // ever; only a file on disk, and not a folder, is taken.
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.Get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }

  DWORD sizeHigh = 0;
  const DWORD size = GetFileSize(file.Get(), &sizeHigh);
  // Checked before anything is allocated: an empty file would start whatever SRAM holds, and
  // one larger than SRAM above the load address cannot be uploaded at all.
  if (size == INVALID_FILE_SIZE || sizeHigh != 0 || size == 0 || size > chip::kAppletMaxBytes) {
    return std::nullopt;
  }

  std::vector<std::uint8_t> bytes(size);
  DWORD read = 0;
  if (!ReadFile(file.Get(), bytes.data(), size, &read, nullptr) || read != size) return std::nullopt;
  return bytes;
}

}  // namespace castorel
