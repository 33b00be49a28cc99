#pragma once
// CFileVersionInfo: the version resource of an executable file, read into its fixed part and
// twelve texts. The language of the texts is chosen by matching the block's translation table
// against the user's default language.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CFileVersionInfo {
 public:
  // One entry of the block's "\VarFileInfo\Translation" value.
  struct Translation {
    std::uint16_t language;
    std::uint16_t codePage;
  };

  CFileVersionInfo();
  virtual ~CFileVersionInfo();
  CFileVersionInfo(const CFileVersionInfo&) = default;
  CFileVersionInfo& operator=(const CFileVersionInfo&) = default;

  // Fixed part all zero, texts empty.
  virtual void Reset();

  // TRUE when the file's version block was read, even if texts were missing; FALSE (and
  // everything empty) when the file has none or it cannot be read. A block without a
  // translation table gives the fixed part and no texts.
  BOOL ReadFrom(const std::wstring& path);
  // ReadFrom of the running program's own executable.
  BOOL ReadOwnModule();

  std::wstring GetFileVersion() const { return m_fileVersion; }

  const VS_FIXEDFILEINFO& GetFixedFileInfo() const { return m_fixedInfo; }
  const std::wstring& GetCompanyName() const { return m_companyName; }
  const std::wstring& GetFileDescription() const { return m_fileDescription; }
  const std::wstring& GetInternalName() const { return m_internalName; }
  const std::wstring& GetLegalCopyright() const { return m_legalCopyright; }
  const std::wstring& GetOriginalFileName() const { return m_originalFileName; }
  const std::wstring& GetProductName() const { return m_productName; }
  const std::wstring& GetProductVersion() const { return m_productVersion; }
  const std::wstring& GetComments() const { return m_comments; }
  const std::wstring& GetLegalTrademarks() const { return m_legalTrademarks; }
  const std::wstring& GetPrivateBuild() const { return m_privateBuild; }
  const std::wstring& GetSpecialBuild() const { return m_specialBuild; }

  // Index of the entry whose texts are read for a user of language `userLanguage`: exact
  // match, then same primary language (low 8 bits), then neutral, then English, then the
  // first entry. Nothing for an empty table.
  static std::optional<std::size_t> ChooseTranslation(const std::vector<Translation>& table,
                                                      std::uint16_t userLanguage);

 private:
  VS_FIXEDFILEINFO m_fixedInfo;
  std::wstring m_companyName;
  std::wstring m_fileDescription;
  std::wstring m_fileVersion;
  std::wstring m_internalName;
  std::wstring m_legalCopyright;
  std::wstring m_originalFileName;
  std::wstring m_productName;
  std::wstring m_productVersion;
  std::wstring m_comments;
  std::wstring m_legalTrademarks;
  std::wstring m_privateBuild;
  std::wstring m_specialBuild;
};
