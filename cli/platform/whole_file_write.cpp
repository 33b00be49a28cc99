#include "cli/platform/whole_file_write.h"

#include "cli/platform/platform_path.h"

namespace castorel::cli {

bool IsTemporaryNameFor(const std::filesystem::path& path, const std::filesystem::path& candidate) {
  const std::string prefix = "." + Utf8Path(path.filename()) + ".";
  const std::string name = Utf8Path(candidate.filename());
  return name.size() > prefix.size() && name.rfind(prefix, 0) == 0 && name.ends_with(".tmp");
}

}  // namespace castorel::cli
