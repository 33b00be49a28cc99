#pragma once
// A PATH value as a list of folders: adding one folder and taking that one folder out again
// without touching any other entry, however long the value.

#include <optional>
#include <string>

namespace castorel::cli {

// `list` with `folder` appended; nullopt when an entry already names that folder (case and a
// trailing backslash ignored, as Windows compares them).
std::optional<std::wstring> PathListWithFolder(const std::wstring& list, const std::wstring& folder);

// `list` without its last entry naming `folder`; nullopt when none does. The other entries, and
// the separators between them, stay as they were.
std::optional<std::wstring> PathListWithoutFolder(const std::wstring& list, const std::wstring& folder);

}  // namespace castorel::cli
