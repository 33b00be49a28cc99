#pragma once
// The folder this tool's executable sits in, from which its installation's files are found
// whatever the current folder.

#include <filesystem>

namespace castorel::cli {

// Empty when the system does not tell.
std::filesystem::path ExecutableFolder();

}  // namespace castorel::cli
