#include "cli/platform/path_list.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "catalogue/letter_case.h"

namespace castorel::cli {
namespace {

struct Entry {
  std::size_t begin;
  std::size_t end;  // one past the entry, at its ';' or the end of the list
};

std::vector<Entry> EntriesOf(const std::wstring& list) {
  std::vector<Entry> entries;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = list.find(L';', begin);
    entries.push_back({begin, end == std::wstring::npos ? list.size() : end});
    if (end == std::wstring::npos) return entries;
    begin = end + 1;
  }
}

// Folder names compared as Windows compares them here: no trailing separator, no surrounding
// blanks or quotes, and no case in any script (the C library's case tables know only ASCII).
std::wstring_view Comparable(std::wstring_view folder) {
  while (!folder.empty() && (folder.front() == L' ' || folder.front() == L'"')) folder.remove_prefix(1);
  while (!folder.empty() && (folder.back() == L' ' || folder.back() == L'"')) folder.remove_suffix(1);
  while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) folder.remove_suffix(1);
  return folder;
}

bool Names(const std::wstring& list, const Entry& entry, std::wstring_view wanted) {
  const std::wstring_view named = Comparable(std::wstring_view(list).substr(entry.begin, entry.end - entry.begin));
  return std::equal(named.begin(), named.end(), wanted.begin(), wanted.end(), SameLetterIgnoringCase);
}

}  // namespace

std::optional<std::wstring> PathListWithFolder(const std::wstring& list, const std::wstring& folder) {
  const std::wstring_view wanted = Comparable(folder);
  if (wanted.empty()) return std::nullopt;
  for (const Entry& entry : EntriesOf(list)) {
    if (Names(list, entry, wanted)) return std::nullopt;
  }
  if (list.empty()) return folder;
  // A list that ends in ';' keeps ending so, and so comes back whole when the folder goes.
  if (list.back() == L';') return list + folder + L";";
  return list + L";" + folder;
}

std::optional<std::wstring> PathListWithoutFolder(const std::wstring& list, const std::wstring& folder) {
  const std::wstring_view wanted = Comparable(folder);
  if (wanted.empty() || list.empty()) return std::nullopt;
  const std::vector<Entry> entries = EntriesOf(list);
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (!Names(list, entries[i], wanted)) continue;
    // The entry goes with one separator: the one before it, or for the first entry the one after.
    std::size_t begin = entries[i].begin;
    std::size_t end = entries[i].end;
    if (i > 0) {
      --begin;
    } else if (end < list.size()) {
      ++end;
    }
    return list.substr(0, begin) + list.substr(end);
  }
  return std::nullopt;
}

}  // namespace castorel::cli
