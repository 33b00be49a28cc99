#include "cli/flash/applet_search.h"

#include <optional>
#include <system_error>

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The installation's applet folder when the folder above the tool is that installation.
std::optional<fs::path> InstalledApplets(const fs::path& executableFolder, InstallLayout layout) {
  const fs::path above = executableFolder.parent_path();
  switch (layout) {
    case InstallLayout::kWindowsSetup:
      // The setup's own files mark its folder; a bare applets\ beside a bin\ does not.
      if (IsFile(above / "Castorel.exe") && IsFile(above / "Uninstall.exe")) return above / "applets";
      break;
    case InstallLayout::kPosixPackage:
      if (executableFolder.filename() == "bin" && IsFolder(above / "lib" / "castorel"))
        return above / "lib" / "castorel" / "applets";
      break;
  }
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> AppletCandidates(const fs::path& executableFolder, InstallLayout layout) {
  std::vector<fs::path> candidates;
  if (executableFolder.empty()) return candidates;
  candidates.push_back(executableFolder / "applets" / kAppletFileName);
  if (const std::optional<fs::path> installed = InstalledApplets(executableFolder, layout))
    candidates.push_back(*installed / kAppletFileName);
  // The build tree, where the tests run the tool: its build folder holds the program's folder.
  const fs::path above = executableFolder.parent_path();
  if (executableFolder.filename() == "cli" && IsFile(above / "CMakeCache.txt"))
    candidates.push_back(above / "program" / "applets" / kAppletFileName);
  return candidates;
}

}  // namespace castorel::cli
