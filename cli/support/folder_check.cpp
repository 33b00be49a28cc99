#include "cli/support/folder_check.h"

#include <filesystem>
#include <system_error>

#include "cli/platform/platform_path.h"

namespace castorel::cli {

std::string FolderProblem(std::string_view utf8) {
  const std::string quoted = "'" + std::string(utf8) + "'";
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(utf8), ec);
  if (status.type() == std::filesystem::file_type::not_found) return "no folder " + quoted;
  if (ec) return "cannot reach folder " + quoted + ": " + ec.message();
  if (!std::filesystem::is_directory(status)) return quoted + " is not a folder";
  return {};
}

}  // namespace castorel::cli
