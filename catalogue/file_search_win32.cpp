// File search through FindFirstFileW / FindNextFileW.

#include <windows.h>

#include <utility>

#include "catalogue/file_search.h"

namespace castorel {
namespace {

// Owns one search handle. It cannot be copied, because two owners would close the same handle
// twice.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : m_handle(handle) {}
  ~FindHandle() {
    // FindFirstFileW reports failure as INVALID_HANDLE_VALUE, not as null, so that is the value
    // that must not be closed.
    if (Valid()) FindClose(m_handle);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;

  bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

// GetFullPathNameW of the pattern's folder part; the current directory when there is none.
std::wstring AbsoluteFolder(const std::wstring& folderPart) {
  // GetFullPathNameW fails on an empty name, so "." stands for the current directory.
  const std::wstring folder = folderPart.empty() ? std::wstring(L".") : folderPart;
  DWORD size = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  while (size != 0) {
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(folder.c_str(), size, full.data(), nullptr);
    if (written == 0) break;
    // On success the length leaves out the terminator that size includes: "C:\app" needs 7 and
    // writes 6. A result that is not smaller is the size now needed.
    if (written < size) {
      full.resize(written);
      return full;
    }
    size = written;  // the folder changed length meanwhile; try again with the new size
  }
  return {};
}

class Win32FileSearch final : public FileSearch {
 public:
  explicit Win32FileSearch(std::filesystem::path base = {}) : m_base(std::move(base)) {}

  std::vector<std::wstring> FindFiles(const std::wstring& relativeOrAbsolute) const override {
    // Joining keeps an absolute pattern whole and a "\folder" pattern on the base's drive.
    const std::wstring pattern = m_base.empty() ? relativeOrAbsolute : (m_base / relativeOrAbsolute).wstring();
    std::vector<std::wstring> matches;
    WIN32_FIND_DATAW found{};
    FindHandle search(FindFirstFileW(pattern.c_str(), &found));
    // No match and a missing folder both end here, with an empty list.
    if (!search.Valid()) return matches;

    // The search data hold only an entry's name, so the folder has to come from the pattern.
    const std::size_t lastSeparator = pattern.find_last_of(L"\\/");
    std::wstring folder =
        AbsoluteFolder(lastSeparator == std::wstring::npos ? std::wstring() : pattern.substr(0, lastSeparator + 1));
    if (folder.empty()) return matches;
    // "C:\app" gains a separator, while "C:\" already has one.
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';

    // FindFirstFileW has already filled in the first match, so it is stored before the next one is
    // asked for.
    do {
      matches.push_back(folder + found.cFileName);
    } while (FindNextFileW(search.Get(), &found));
    return matches;
  }

 private:
  std::filesystem::path m_base;
};

}  // namespace

const FileSearch& SystemFileSearch() {
  static const Win32FileSearch search;
  return search;
}

std::unique_ptr<FileSearch> SystemFileSearchUnder(std::filesystem::path baseFolder) {
  return std::make_unique<Win32FileSearch>(std::move(baseFolder));
}

}  // namespace castorel
