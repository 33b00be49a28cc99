/*
 * Cuts a path from both ends: drive and directory come off the front, the extension off the back,
 * and the rest is the base name.
 */
#include "catalogue/split_path.h"

namespace castorel {
namespace {

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

std::optional<SplitPath> SplitFullPath(std::wstring_view path) {
  SplitPath parts;
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') {
    parts.drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  const std::size_t lastSeparator = path.find_last_of(L"\\/");
  if (lastSeparator != std::wstring_view::npos) {
    parts.dir = path.substr(0, lastSeparator + 1);
    path.remove_prefix(lastSeparator + 1);
  }
  // Sought only once the directory is gone, so a folder's dot does not count: "C:\a.b\VI640_3.bin"
  // gives "C:", "\a.b\", "VI640_3" and ".bin".
  const std::size_t lastDot = path.rfind(L'.');
  if (lastDot != std::wstring_view::npos) {
    parts.ext = path.substr(lastDot);
    path.remove_suffix(path.size() - lastDot);
  }
  parts.fname = path;

  if (parts.dir.size() > SplitPath::kDirCapacity || parts.fname.size() > SplitPath::kFnameCapacity ||
      parts.ext.size() > SplitPath::kExtCapacity) {
    return std::nullopt;
  }
  return parts;
}

}  // namespace castorel
