#pragma once
// The check of a folder named on the command line, made on the path as the system will open
// it (after the tool's UTF-8 conversion), so that a folder with any letters in its name passes.

#include <string>
#include <string_view>

namespace castorel::cli {

// Why `utf8` names no folder, as a sentence for the user, or empty when it is one.
std::string FolderProblem(std::string_view utf8);

}  // namespace castorel::cli
