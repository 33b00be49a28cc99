/*
 * Reads an executable's version resource into a block, then copies the fixed part and the texts
 * out of it. The translation table in the block decides which language's texts are read, and the
 * chosen entry becomes part of each text's query path. VerQueryValueW returns pointers into the
 * block, so everything kept is copied before ReadFrom frees it. Each read starts from Reset, so
 * one object can serve several files in turn.
 */
#include "app/file_version_info.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "common/module_path_win32.h"

namespace {

constexpr std::uint16_t kPrimaryLanguageMask = 0x00FF;
constexpr std::uint16_t kNeutralLanguage = 0x0000;
constexpr std::uint16_t kEnglish = 0x0009;

// First entry with exactly `language`, or else the first with the same low 8 bits.
std::optional<std::size_t> FindLanguage(const std::vector<CFileVersionInfo::Translation>& table,
                                        std::uint16_t language) {
  // Two passes let an exact match late in the table beat a near match before it: with 0x0809 then
  // 0x0409, language 0x0409 gives index 1, while 0x0C09 gives index 0 through its low byte 0x09.
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].language == language) return i;
  for (std::size_t i = 0; i < table.size(); ++i)
    if ((table[i].language & kPrimaryLanguageMask) == (language & kPrimaryLanguageMask)) return i;
  return std::nullopt;
}

std::vector<CFileVersionInfo::Translation> ReadTranslationTable(const void* block) {
  void* value = nullptr;
  UINT bytes = 0;
  std::vector<CFileVersionInfo::Translation> table;
  if (!::VerQueryValueW(block, L"\\VarFileInfo\\Translation", &value, &bytes) || !value) return table;
  const auto* words = static_cast<const std::uint16_t*>(value);
  // An incomplete last entry is dropped: 10 bytes are 5 words, so pairs start at words 0 and 2 and
  // the fifth word is ignored.
  for (UINT i = 0; i + 1 < bytes / sizeof(std::uint16_t); i += 2) table.push_back({words[i], words[i + 1]});
  return table;
}

// The text stored under `path`, empty when the block has none. The length the block gives
// bounds the read, so a text without its terminator cannot run past the block.
std::wstring QueryText(const void* block, const std::wstring& path) {
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block, path.c_str(), &value, &length) || !value) return {};
  const auto* text = static_cast<const wchar_t*>(value);
  return std::wstring(text, ::wcsnlen(text, length));
}

}  // namespace

CFileVersionInfo::CFileVersionInfo() { Reset(); }

CFileVersionInfo::~CFileVersionInfo() = default;

void CFileVersionInfo::Reset() {
  m_fixedInfo = VS_FIXEDFILEINFO{};
  for (std::wstring* text :
       {&m_companyName, &m_fileDescription, &m_fileVersion, &m_internalName, &m_legalCopyright, &m_originalFileName,
        &m_productName, &m_productVersion, &m_comments, &m_legalTrademarks, &m_privateBuild, &m_specialBuild})
    text->clear();
}

std::optional<std::size_t> CFileVersionInfo::ChooseTranslation(const std::vector<Translation>& table,
                                                               std::uint16_t userLanguage) {
  if (table.empty()) return std::nullopt;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].language == userLanguage) return i;
  if (auto found = FindLanguage(table, userLanguage)) return found;
  if (auto found = FindLanguage(table, kNeutralLanguage)) return found;
  // The low-byte match lets any English variant serve: for user language 0x0407 and a table of
  // 0x040C and 0x0409, the earlier steps find nothing and this one gives index 1.
  if (auto found = FindLanguage(table, kEnglish)) return found;
  return 0;
}

BOOL CFileVersionInfo::ReadFrom(const std::wstring& path) {
  // Clearing first keeps a failed read from leaving the previous file's values behind.
  Reset();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return FALSE;
  // Failed allocation becomes a FALSE result here instead of an exception.
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
  if (!block) return FALSE;
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.get())) return FALSE;

  void* fixed = nullptr;
  UINT fixedBytes = 0;
  // A fixed part of any other size is not copied; it stays zero and the texts are still read.
  if (::VerQueryValueW(block.get(), L"\\", &fixed, &fixedBytes) && fixed && fixedBytes == sizeof(m_fixedInfo))
    std::memcpy(&m_fixedInfo, fixed, sizeof(m_fixedInfo));

  const std::vector<Translation> table = ReadTranslationTable(block.get());
  const std::optional<std::size_t> chosen = ChooseTranslation(table, ::GetUserDefaultLangID());
  if (!chosen) return TRUE;

  // Language 0x0409 with code page 0x04B0 gives "\StringFileInfo\040904B0\", which is 25
  // characters and a NUL, so 32 is enough.
  wchar_t prefix[32];
  std::swprintf(prefix, sizeof(prefix) / sizeof(prefix[0]), L"\\StringFileInfo\\%04X%04X\\", table[*chosen].language,
                table[*chosen].codePage);
  const struct {
    const wchar_t* key;
    std::wstring* field;
  } keys[] = {
      {L"CompanyName", &m_companyName},
      {L"FileDescription", &m_fileDescription},
      {L"FileVersion", &m_fileVersion},
      {L"InternalName", &m_internalName},
      {L"LegalCopyright", &m_legalCopyright},
      {L"OriginalFileName", &m_originalFileName},
      {L"ProductName", &m_productName},
      {L"ProductVersion", &m_productVersion},
      {L"Comments", &m_comments},
      {L"LegalTrademarks", &m_legalTrademarks},
      {L"PrivateBuild", &m_privateBuild},
      {L"SpecialBuild", &m_specialBuild},
  };
  for (const auto& entry : keys) *entry.field = QueryText(block.get(), prefix + std::wstring(entry.key));
  return TRUE;
}

BOOL CFileVersionInfo::ReadOwnModule() { return ReadFrom(castorel::ModulePath()); }
