#include "cli/platform_path.h"

#include "common/text_encoding.h"

namespace castorel::cli {
namespace {

std::filesystem::path NativeRelative(std::wstring_view windowsPattern) {
  std::filesystem::path relative;
  while (!windowsPattern.empty()) {
    const std::size_t end = windowsPattern.find(L'\\');
    relative /= Utf8FromWide(windowsPattern.substr(0, end));
    if (end == std::wstring_view::npos) break;
    windowsPattern.remove_prefix(end + 1);
  }
  return relative;
}

}  // namespace

std::string NativePattern(const std::filesystem::path& folder, std::wstring_view windowsPattern) {
  return (folder / NativeRelative(windowsPattern)).string();
}

std::string NativePatternFolder(const std::filesystem::path& folder, std::wstring_view windowsPattern) {
  return (folder / NativeRelative(windowsPattern)).parent_path().string();
}

}  // namespace castorel::cli
