#pragma once
// Finding files by a wildcard pattern such as "firmware\\VI640*.bin": the folder part is
// relative to the search's base folder (the current directory unless one is given) or absolute,
// the last part may hold "*" and "?", and names match without regard to case, as on Windows.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace castorel {

class FileSearch {
 public:
  virtual ~FileSearch() = default;

  // Full paths of the entries that match, in the order the file system lists them: the
  // pattern's folder made absolute, a separator, the entry's name. Folders whose names match
  // are included. A missing or unreadable folder gives no matches.
  virtual std::vector<std::wstring> FindFiles(const std::wstring& pattern) const = 0;
};

// The search of the platform this build runs on (POSIX or Win32), relative to the current
// directory.
const FileSearch& SystemFileSearch();

// The same search with relative patterns taken below `baseFolder` (absolute), so that a folder
// can be scanned without changing the process's current directory.
std::unique_ptr<FileSearch> SystemFileSearchUnder(std::filesystem::path baseFolder);

}  // namespace castorel
