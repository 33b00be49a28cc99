#pragma once
// Where the tool finds its own flash applet: only in places fixed by where its executable
// really lies, and in the folder above it only when that folder is the tool's installation.
// A copy of the tool in a downloads folder must not take whatever applet lies beside it there,
// since the applet is code the device runs.

#include <filesystem>
#include <vector>

#include "cli/platform/executable_folder.h"

namespace castorel::cli {

constexpr char kAppletFileName[] = "applet-flash-at91sam7s512.bin";

// In order: applets/ beside the tool; the installation's applets when `layout` recognises the
// folder above as one; the build tree's program folder when the tool lies in a CMake build
// folder's cli/. Empty when the tool's folder is not known.
std::vector<std::filesystem::path> AppletCandidates(const std::filesystem::path& executableFolder,
                                                    InstallLayout layout);

}  // namespace castorel::cli
