/*
 * Builds native path text from Windows-form patterns: both pattern functions put NativeRelative's
 * result below the folder and hand it out as UTF-8.
 */
#include "cli/platform_path.h"

#include "common/text_encoding.h"

namespace castorel::cli {
namespace {

// Joining the pieces with /= puts in the platform's own separator; on Linux a backslash would be
// an ordinary character of a file name.
std::filesystem::path NativeRelative(std::wstring_view windowsPattern) {
  std::filesystem::path relative;
  while (!windowsPattern.empty()) {
    const std::size_t end = windowsPattern.find(L'\\');
    relative /= PathFromUtf8(Utf8FromWide(windowsPattern.substr(0, end)));
    // npos + 1 is 0, so going on would remove nothing and the loop would not end.
    if (end == std::wstring_view::npos) break;
    windowsPattern.remove_prefix(end + 1);
  }
  return relative;
}

}  // namespace

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string NativePattern(const std::filesystem::path& folder, std::wstring_view windowsPattern) {
  return Utf8Path(folder / NativeRelative(windowsPattern));
}

std::string NativePatternFolder(const std::filesystem::path& folder, std::wstring_view windowsPattern) {
  return Utf8Path((folder / NativeRelative(windowsPattern)).parent_path());
}

}  // namespace castorel::cli
