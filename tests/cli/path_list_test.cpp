// The PATH edit the installer asks of the tool: one folder in, that folder out, every other
// entry kept byte for byte, at any length.

#include "cli/platform/path_list.h"

#include <gtest/gtest.h>

#include <string>

namespace castorel::cli {
namespace {

const std::wstring kBin = L"C:\\Users\\u\\AppData\\Local\\Programs\\Castorel\\bin";

TEST(PathList, AddAppendsOnceAndRemoveTakesOutOnlyThatEntry) {
  struct Case {
    const wchar_t* before;
    const wchar_t* added;    // nullptr: already there
    const wchar_t* removed;  // from `added` (or `before`); nullptr: not there
  };
  const std::wstring b = kBin;
  const Case cases[] = {
      {L"", L"<bin>", L""},
      {L"C:\\a", L"C:\\a;<bin>", L"C:\\a"},
      {L"C:\\a;", L"C:\\a;<bin>;", L"C:\\a;"},
      {L"C:\\a;;C:\\b", L"C:\\a;;C:\\b;<bin>", L"C:\\a;;C:\\b"},
      {L"<BIN>\\", nullptr, L""},           // the same folder in other case with a trailing '\'
      {L"<bin>;C:\\a", nullptr, L"C:\\a"},  // the first entry goes with the separator after it
      {L"C:\\a;\"<bin>\";%X%", nullptr, L"C:\\a;%X%"},
      {L"C:\\Castorel\\bin2", L"C:\\Castorel\\bin2;<bin>", L"C:\\Castorel\\bin2"},
  };
  const auto expand = [&](const wchar_t* text) {
    std::wstring out = text;
    for (const auto& [from, to] :
         {std::pair{L"<bin>", b},
          std::pair{L"<BIN>", std::wstring(L"c:\\USERS\\U\\appdata\\local\\programs\\castorel\\BIN")}}) {
      for (std::size_t at; (at = out.find(from)) != std::wstring::npos;) out.replace(at, std::wcslen(from), to);
    }
    return out;
  };
  for (const Case& c : cases) {
    const std::wstring before = expand(c.before);
    const std::optional<std::wstring> added = PathListWithFolder(before, kBin);
    if (c.added == nullptr) {
      EXPECT_FALSE(added) << "already there: " << std::string(before.begin(), before.end());
    } else {
      ASSERT_TRUE(added);
      EXPECT_EQ(*added, expand(c.added));
    }
    const std::optional<std::wstring> removed = PathListWithoutFolder(added.value_or(before), kBin);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, expand(c.removed));
  }
  EXPECT_FALSE(PathListWithoutFolder(L"C:\\a;C:\\b", kBin));
  EXPECT_FALSE(PathListWithFolder(L"C:\\a", L""));
}

// Windows folds case in every script, not only in ASCII.
TEST(PathList, CaseIsIgnoredInEveryScript) {
  const std::wstring folder = L"C:\\Users\\jürgen\\Юрий\\ユーザー\\bin";
  const std::wstring list = L"C:\\a;C:\\USERS\\JÜRGEN\\ЮРИЙ\\ユーザー\\BIN\\";
  EXPECT_FALSE(PathListWithFolder(list, folder));
  EXPECT_EQ(PathListWithoutFolder(list, folder), L"C:\\a");
  // Letters that merely look alike are other folders.
  EXPECT_TRUE(PathListWithFolder(L"C:\\Users\\jurgen\\bin", L"C:\\Users\\jürgen\\bin"));
}

TEST(PathList, ALongPathIsKeptWhole) {
  std::wstring before;
  for (int i = 0; before.size() < 5000; ++i) before += L"C:\\Tools\\Folder" + std::to_wstring(i) + L";";
  before += L"C:\\Last";
  const std::optional<std::wstring> added = PathListWithFolder(before, kBin);
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, before + L";" + kBin);
  EXPECT_EQ(PathListWithoutFolder(*added, kBin), before);
}

}  // namespace
}  // namespace castorel::cli
