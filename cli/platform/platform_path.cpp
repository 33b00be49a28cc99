#include "cli/platform/platform_path.h"

#include <string>
#include <type_traits>

#include "common/text_encoding.h"

namespace castorel::cli {
namespace {

using NativeText = std::filesystem::path::string_type;

// ASCII only, without the C library's locale: the prefix and the drive letters are ASCII.
constexpr wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// "\\?\C:\dir" as "C:\dir", "\\?\UNC\server\share" as "\\server\share": the library's paths do
// not know the verbatim prefix (they read "\\?\C:" as a folder "?" on the current drive), and
// without it a path over MAX_PATH works all the same, since the tool's manifest is long-path aware.
template <typename Wide>
Wide WithoutVerbatimPrefix(Wide path) {
  const auto starts = [&path](std::size_t at, std::wstring_view text) {
    if (path.size() < at + text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (AsciiUpper(path[at + i]) != AsciiUpper(text[i])) return false;
    }
    return true;
  };
  if (!starts(0, L"\\\\?\\")) return path;
  const wchar_t drive = AsciiUpper(path.size() >= 7 ? path[4] : L'\0');
  if (drive >= L'A' && drive <= L'Z' && path[5] == L':' && path[6] == L'\\') return path.substr(4);
  if (starts(4, L"UNC\\")) return L"\\\\" + path.substr(8);
  return path;
}

// Windows paths are UTF-16; POSIX paths are the bytes the tool's text already is. (Templates, so
// that each platform compiles only its own branch.)
template <typename Native = NativeText>
Native NativeFromUtf8(std::string_view text) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    return WithoutVerbatimPrefix(WideFromUtf8(text));
  } else {
    return Native(text);
  }
}

template <typename Native = NativeText>
std::string Utf8FromNative(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    return Utf8FromWide(native);
  } else {
    return native;
  }
}

std::filesystem::path NativeRelative(std::wstring_view windowsPattern) {
  std::filesystem::path relative;
  while (!windowsPattern.empty()) {
    const std::size_t end = windowsPattern.find(L'\\');
    relative /= PathFromUtf8(Utf8FromWide(windowsPattern.substr(0, end)));
    if (end == std::wstring_view::npos) break;
    windowsPattern.remove_prefix(end + 1);
  }
  return relative;
}

}  // namespace

// Our own conversion rather than the library's: libstdc++ on mingw reads narrow text through
// the C locale, one byte per character, and its UTF-8 paths throw on a name that is not valid
// UTF-16, where ours keeps such a name through the round trip.
std::filesystem::path PathFromUtf8(std::string_view text) { return std::filesystem::path(NativeFromUtf8(text)); }

std::string Utf8Path(const std::filesystem::path& path) { return Utf8FromNative(path.native()); }

std::string NativePattern(const std::filesystem::path& folder, std::wstring_view windowsPattern) {
  return Utf8Path(folder / NativeRelative(windowsPattern));
}

std::string NativePatternFolder(const std::filesystem::path& folder, std::wstring_view windowsPattern) {
  return Utf8Path((folder / NativeRelative(windowsPattern)).parent_path());
}

}  // namespace castorel::cli
