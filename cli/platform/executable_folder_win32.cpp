/*
 * Takes the executable's folder from its module path and reports the setup layout.
 */
#include "cli/platform/executable_folder.h"

#include <string>

#include "common/module_path_win32.h"

namespace castorel::cli {

// An empty module path is passed on as an empty folder.
std::filesystem::path ExecutableFolder() {
  const std::wstring path = ModulePath();
  return path.empty() ? std::filesystem::path() : std::filesystem::path(path).parent_path();
}

InstallLayout SystemInstallLayout() { return InstallLayout::kWindowsSetup; }

}  // namespace castorel::cli
