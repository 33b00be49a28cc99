#include "cli/support/catalogue_folder.h"

namespace castorel::cli {

namespace fs = std::filesystem;

fs::path CatalogueFolder(const fs::path& dir, std::error_code& ec) {
  fs::path folder = fs::canonical(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) return {};
  if (!fs::is_directory(folder, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return {};
  }
  // "C:\dir\" reads "C:\dir" as a current folder.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

}  // namespace castorel::cli
