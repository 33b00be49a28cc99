#pragma once
// What a programming run needs of the Windows thread it runs on: the thread's COM apartment,
// a boot-library object through COM, and the applet file from the program's folder.

#include <string>

#include "samba/programming_procedure.h"

namespace castorel {

// Relative to the current directory, as all of the program's data paths.
inline constexpr wchar_t kAppletFilePath[] = L"applets\\applet-flash-at91sam7s512.bin";

class Win32ProgrammingPlatform final : public ProgrammingPlatform {
 public:
  explicit Win32ProgrammingPlatform(std::wstring appletPath = kAppletFilePath) : m_appletPath(std::move(appletPath)) {}

  // A single-threaded apartment of the thread's own (CoInitialize).
  HResult InitializeCom() override;
  void UninitializeCom() override;
  std::unique_ptr<BootLibrary> CreateBootLibrary() override;
  // nullopt when the file cannot be opened, is not a file on disk, is empty or larger than SRAM
  // above the applet's load address, or does not read in full.
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override;

 private:
  std::wstring m_appletPath;
};

}  // namespace castorel
