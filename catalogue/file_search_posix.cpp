// File search over POSIX directories, matching names the way Windows does.

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "catalogue/file_search.h"
#include "common/text_encoding.h"
#include "catalogue/wildcard_match.h"

namespace castorel {
namespace {

// unique_ptr calls this only for a non-null pointer, so a failed opendir never reaches closedir.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The folder part of a pattern, made absolute against `base` (the current directory when
// empty) and cleaned of "." and ".." steps, without a trailing separator (except for the root
// itself).
std::string AbsoluteFolder(std::wstring folder, const std::filesystem::path& base) {
  // On POSIX "\" is an ordinary character in a file name, so it must become "/" before the path is
  // taken apart.
  for (wchar_t& c : folder) {
    if (c == L'\\') c = L'/';
  }
  std::filesystem::path path(Utf8FromWide(folder));
  if (path.is_relative()) {
    std::error_code error;
    // Below "/opt/app", "firmware\" becomes "/opt/app/firmware". If the current directory cannot
    // be read, the empty result makes FindFiles return no matches.
    path = (base.empty() ? std::filesystem::current_path(error) : base) / path;
    if (error) return {};
  }
  // This works on the text alone, without looking at links: "a/link/../b" becomes "a/b".
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

class PosixFileSearch final : public FileSearch {
 public:
  explicit PosixFileSearch(std::filesystem::path base = {}) : m_base(std::move(base)) {}

  std::vector<std::wstring> FindFiles(const std::wstring& pattern) const override {
    // "firmware\VI640*.bin" is cut into "firmware\" and "VI640*.bin". Without a separator the
    // whole pattern is a name pattern and the base folder itself is searched.
    const std::size_t lastSeparator = pattern.find_last_of(L"\\/");
    const std::wstring namePattern = lastSeparator == std::wstring::npos ? pattern : pattern.substr(lastSeparator + 1);
    const std::wstring folderPart =
        lastSeparator == std::wstring::npos ? std::wstring() : pattern.substr(0, lastSeparator + 1);

    const std::string folder = AbsoluteFolder(folderPart, m_base);
    std::vector<std::wstring> matches;
    if (folder.empty()) return matches;
    DirHandle dir(opendir(folder.c_str()));
    if (!dir) return matches;

    // The root already ends in its separator; adding another would give "//name".
    const std::wstring prefix = WideFromUtf8(folder == "/" ? folder : folder + "/");
    while (const dirent* entry = readdir(dir.get())) {
      const std::wstring name = WideFromUtf8(entry->d_name);
      if (MatchesWildcard(name, namePattern)) matches.push_back(prefix + name);
    }
    return matches;
  }

 private:
  std::filesystem::path m_base;
};

}  // namespace

const FileSearch& SystemFileSearch() {
  // Built on the first call and kept until the program ends. Its base is empty, so each search
  // with a relative pattern asks for the current directory afresh.
  static const PosixFileSearch search;
  return search;
}

std::unique_ptr<FileSearch> SystemFileSearchUnder(std::filesystem::path baseFolder) {
  return std::make_unique<PosixFileSearch>(std::move(baseFolder));
}

}  // namespace castorel
