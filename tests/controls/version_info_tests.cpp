// The version-resource reader against this executable's own block (the program's block,
// linked in from the resource script), a block without translations, and files without one.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/file_version_info.h"

namespace {

// Keeps the trailing separator, so callers append a file name directly: C:\bin\t.exe gives
// C:\bin\. Without a separator, npos + 1 wraps to 0 and the result is empty.
std::wstring ExecutableFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// Empty means zeroed fixed fields and empty texts. The three fields checked are non-zero in the
// program's own block, so remains of an earlier read would show in them.
void ExpectEmpty(const CFileVersionInfo& info) {
  const VS_FIXEDFILEINFO& fixed = info.GetFixedFileInfo();
  EXPECT_EQ(fixed.dwSignature, 0u);
  EXPECT_EQ(fixed.dwFileVersionMS, 0u);
  EXPECT_EQ(fixed.dwFileType, 0u);
  for (const std::wstring& text :
       {info.GetCompanyName(), info.GetFileDescription(), info.GetFileVersion(), info.GetInternalName(),
        info.GetLegalCopyright(), info.GetOriginalFileName(), info.GetProductName(), info.GetProductVersion(),
        info.GetComments(), info.GetLegalTrademarks(), info.GetPrivateBuild(), info.GetSpecialBuild()})
    EXPECT_EQ(text, L"");
}

TEST(FileVersionInfo, ReadsTheProgramsOwnBlock) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.ReadOwnModule());
  EXPECT_EQ(info.GetFileVersion(), L"3.0.0.0");

  const VS_FIXEDFILEINFO& fixed = info.GetFixedFileInfo();
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00030000u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0u);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00030000u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0u);
  EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.dwFileFlags, 0u);
  // The SDK defines these constants as signed values; the cast avoids comparing signed with
  // unsigned.
  EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));

  EXPECT_EQ(info.GetCompanyName(), L"Velkora");
  EXPECT_EQ(info.GetFileDescription(), L"NUVRA VI640/680 firmware updater");
  EXPECT_EQ(info.GetInternalName(), L"Castorel.exe");
  EXPECT_EQ(info.GetLegalCopyright(), L"Copyright (C) 2025 Velkora");
  // The block spells the key "OriginalFilename"; the lookup ignores case.
  EXPECT_EQ(info.GetOriginalFileName(), L"Castorel.exe");
  EXPECT_EQ(info.GetProductName(), L"NUVRA VI640/680 firmware updater");
  EXPECT_EQ(info.GetProductVersion(), L"3.0.0.0");
  // Keys the block does not have stay empty.
  EXPECT_EQ(info.GetComments(), L"");
  EXPECT_EQ(info.GetLegalTrademarks(), L"");
  EXPECT_EQ(info.GetPrivateBuild(), L"");
  EXPECT_EQ(info.GetSpecialBuild(), L"");
}

TEST(FileVersionInfo, AFailedReadLeavesNothingOfAnEarlierOne) {
  const std::wstring plain = ExecutableFolder() + L"no_version_block.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(plain.c_str()) << "not a program\n";
  // Two kinds of failure: a file that is not there, and one that exists but carries no version
  // resource.
  const std::wstring paths[] = {ExecutableFolder() + L"does_not_exist.exe", plain};
  for (const std::wstring& path : paths) {
    // Cuts each wide character to one byte, which is good enough for a label in the failure
    // output.
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    CFileVersionInfo info;
    // Fills the object first; on a fresh one the emptiness check below would pass even if a failed
    // read cleared nothing.
    ASSERT_TRUE(info.ReadOwnModule());
    EXPECT_FALSE(info.ReadFrom(path));
    ExpectEmpty(info);
  }
  ::DeleteFileW(plain.c_str());
}

TEST(FileVersionInfo, BlockWithoutTranslationsGivesTheFixedPartAndNoTexts) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.ReadFrom(ExecutableFolder() + L"untranslated_version.dll"));
  // Together with the next line this is 1.2.3.4. The version text still stays empty, so it is not
  // made up from the fixed numbers when the block has no strings.
  EXPECT_EQ(info.GetFixedFileInfo().dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(info.GetFixedFileInfo().dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(info.GetFileVersion(), L"");
}

TEST(FileVersionInfo, ResetEmptiesEverything) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.ReadOwnModule());
  // Follows a successful read, so there is something to clear.
  info.Reset();
  ExpectEmpty(info);
}

// Fixes the order of preference: exact language, same primary language, neutral entry, English,
// then the first entry. The primary language is the low 10 bits of the identifier, so 0x0807 and
// 0x0407 both give 0x07 and Swiss German finds German. Within the table a better kind of match
// wins over an earlier position.
TEST(FileVersionInfo, ChoosesTheTranslationForTheUsersLanguage) {
  using T = CFileVersionInfo::Translation;
  const struct {
    const char* why;
    // Pairs of language identifier and code page, in the order in which the block lists them.
    std::vector<T> table;
    std::uint16_t user;
    // An index into the table; no value only when there is nothing to choose from.
    std::optional<std::size_t> chosen;
  } cases[] = {
      {"exact match", {{0x0409, 1252}}, 0x0409, 0},
      {"exact match beats an earlier entry of the same family", {{0x0809, 1252}, {0x0409, 1252}}, 0x0409, 1},
      {"same primary language (Swiss German finds German)", {{0x0407, 1252}, {0x0409, 1252}}, 0x0807, 0},
      {"English family user on a US English block", {{0x0409, 1252}}, 0x0809, 0},
      {"neutral entry", {{0x0000, 1200}}, 0x0407, 0},
      {"neutral beats English", {{0x0409, 1252}, {0x0000, 1200}}, 0x0411, 1},
      {"low 8 bits zero counts as neutral", {{0x0409, 1252}, {0x0400, 1200}}, 0x0411, 1},
      {"English for a user with no match", {{0x040C, 1252}, {0x0009, 1252}}, 0x0411, 1},
      {"any English for a user with no match", {{0x040C, 1252}, {0x0409, 1252}}, 0x0411, 1},
      {"the first entry when nothing matches", {{0x0407, 1252}, {0x040C, 1252}}, 0x0411, 0},
      {"an empty table gives no choice", {}, 0x0409, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CFileVersionInfo::ChooseTranslation(c.table, c.user), c.chosen) << c.why;
}

}  // namespace
