/*
 * Finds the running executable through Linux's /proc link and reports the package layout.
 */
#include "cli/platform/executable_folder.h"

#include <system_error>

namespace castorel::cli {

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  // With ec a failed read does not throw; it ends as an empty path.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

InstallLayout SystemInstallLayout() { return InstallLayout::kPosixPackage; }

}  // namespace castorel::cli
