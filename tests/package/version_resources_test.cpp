// Every shipped Windows file says what it is and which version, as Explorer's Details tab and an
// inventory tool read it; the command-line tool's manifest suits a 64-bit console program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/file_version_info.h"
#include "tests/wine/wine_session.h"

namespace {

struct ShippedFile {
  const wchar_t* path;  // below the program folder
  DWORD fileType;
  const wchar_t* description;
};

// Builds a Windows path from the Linux program folder, so that Win32 calls can open the file under
// Wine. The relative part brings its own backslashes.
std::wstring ProgramFile(const wchar_t* path) {
  return castorel::testing::WindowsPathOfLinux(CASTOREL_PROGRAM_DIR_LINUX) + L"\\" + path;
}

// Keeps what follows the last backslash, so bin\castorel-cli.exe gives castorel-cli.exe. Without a
// backslash, npos + 1 wraps to 0 and the whole path comes back.
std::wstring FileName(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

class VersionResources : public testing::TestWithParam<ShippedFile> {};

TEST_P(VersionResources, NameTheirVersionCompanyAndPurpose) {
  const ShippedFile& file = GetParam();
  const std::wstring path = ProgramFile(file.path);
  CFileVersionInfo info;
  ASSERT_TRUE(info.ReadFrom(path)) << "no version block in " << testing::PrintToString(path);
  const VS_FIXEDFILEINFO& fixed = info.GetFixedFileInfo();
  EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed.dwFileType, file.fileType);
  // MAKELONG takes the low word first, so this is 0x00030000: major 3, minor 0. The LS half
  // checked next holds the last two parts, both 0.
  EXPECT_EQ(fixed.dwFileVersionMS, MAKELONG(0, 3));
  EXPECT_EQ(fixed.dwFileVersionLS, 0u);
  EXPECT_EQ(fixed.dwProductVersionMS, MAKELONG(0, 3));
  EXPECT_EQ(info.GetFileVersion(), CASTOREL_EXPECTED_VERSION);
  EXPECT_EQ(info.GetProductVersion(), CASTOREL_EXPECTED_VERSION);
  EXPECT_EQ(info.GetCompanyName(), CASTOREL_EXPECTED_COMPANY);
  EXPECT_EQ(info.GetFileDescription(), file.description);
  EXPECT_EQ(info.GetOriginalFileName(), FileName(path));
}

// Castorel.exe's block is its own and reads as before.
INSTANTIATE_TEST_SUITE_P(ShippedFiles, VersionResources,
                         testing::Values(ShippedFile{L"Castorel.exe", VFT_APP, L"NUVRA VI640/680 firmware updater"},
                                         ShippedFile{L"CastorelBoot.dll", VFT_DLL, L"Castorel SAM-BA boot library"},
                                         ShippedFile{L"GetNuvraDrives.dll", VFT_DLL, L"Castorel NUVRA drive finder"},
                                         ShippedFile{L"bin\\castorel-cli.exe", VFT_APP,
                                                     L"Castorel command-line tool"}));

std::string ManifestOf(const std::wstring& path) {
  // Loaded as data, the tool does not run and its imports are not resolved, yet the resource
  // functions accept the handle.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  // A file that cannot be loaded gives the same empty string as one without a manifest; the
  // caller's ASSERT stops on either.
  if (module == nullptr) return {};
  std::string text;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
    if (HGLOBAL loaded = LoadResource(module, found)) {
      // The length comes from SizeofResource, as resource data need not end in a null. The bytes
      // are copied here because the pointer is no longer valid after FreeLibrary.
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
  }
  FreeLibrary(module);
  return text;
}

TEST(CommandLineToolManifest, RunsAsInvokerOnTheSupportedSystemsWithoutCommonControlsAndTakesLongPaths) {
  const std::string manifest = ManifestOf(ProgramFile(L"bin\\castorel-cli.exe"));
  // Two checks below look for text that must be absent and would pass on an empty string, so the
  // test has to stop here.
  ASSERT_FALSE(manifest.empty()) << "castorel-cli.exe has no manifest";
  EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos) << manifest;
  // Windows 10 and 11.
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find(R"(processorArchitecture="x86")"), std::string::npos) << manifest;
  // Paths over MAX_PATH where Windows enables them.
  EXPECT_NE(manifest.find(R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true)"),
            std::string::npos)
      << manifest;
}

}  // namespace
