#pragma once
// A found file's path cut into drive, directory, base name and extension, with Windows path
// rules: "\" and "/" both separate, the extension starts at the last dot of the base name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace castorel {

struct SplitPath {
  // Longest text each part may hold, in characters.
  static constexpr std::size_t kDriveCapacity = 2;
  static constexpr std::size_t kDirCapacity = 259;
  static constexpr std::size_t kFnameCapacity = 255;
  static constexpr std::size_t kExtCapacity = 255;

  std::wstring drive;  // "C:" or empty
  std::wstring dir;    // up to and including the last separator
  std::wstring fname;  // base name without its extension
  std::wstring ext;    // from the last dot on, dot included; empty without a dot

  std::wstring FullPath() const { return drive + dir + fname + ext; }
  bool operator==(const SplitPath&) const = default;
};

// Splits a path. A path whose part is longer than that part's capacity cannot be held, and
// gives nothing: a shortened part would name another file.
std::optional<SplitPath> SplitFullPath(std::wstring_view path);

}  // namespace castorel
