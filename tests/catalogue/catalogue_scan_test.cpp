// The catalogue built from a real folder through this build's file search (POSIX natively,
// FindFirstFileW on Windows), its readers and the title.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "catalogue/firmware_catalogue.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;

// A fresh folder that is the current directory for the test's lifetime.
class CatalogueFolder : public ::testing::Test {
 protected:
  // ScanCatalogue() without an argument resolves its patterns against the current directory, so
  // each test moves into a folder of its own. The old directory is saved first so that TearDown
  // can return to it.
  void SetUp() override {
    m_previous = fs::current_path();
    std::random_device entropy;
    // The random suffix keeps test processes that run at the same time out of each other's files.
    m_root = fs::temp_directory_path() / ("castorel-catalogue-" + std::to_string(entropy()));
    fs::create_directories(m_root);
    fs::current_path(m_root);
    // The temporary path may go through a symbolic link. Reading the directory back gives the
    // spelling that absolute paths built by a scan will have, so string comparisons against m_root
    // hold.
    m_root = fs::current_path();  // as the system spells it
  }
  void TearDown() override {
    // Leave the folder before deleting it, as Windows does not remove a process's current
    // directory. The error code overload keeps a failed removal from throwing.
    fs::current_path(m_previous);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  // Creates the file below the current directory, along with the folders it needs. The single byte
  // of content is irrelevant, as the tests here look at names and paths.
  static void Touch(const fs::path& relative) {
    if (relative.has_parent_path()) fs::create_directories(relative.parent_path());
    std::ofstream(relative, std::ios::binary) << "x";
  }

  std::wstring Absolute(const std::wstring& folder, const std::wstring& name) const {
    const std::wstring separator(1, fs::path::preferred_separator);
    return m_root.wstring() + separator + folder + separator + name;
  }

  fs::path m_previous;
  fs::path m_root;
};

// Keeps the list's order, so comparing the result checks the sorting as well as the selection.
std::vector<std::wstring> NamesOf(const std::vector<Firmware>& list) {
  std::vector<std::wstring> names;
  for (const Firmware& record : list) names.push_back(record.file.fname + record.file.ext);
  return names;
}

TEST_F(CatalogueFolder, ScanFindsSortsAndSeparatesTheFourLists) {
  // Five of these must stay out of the lists: the other_ name, the .txt image, the .DFU.old file
  // and the image outside firmware for their name or place, while VI640.bin must get in despite
  // having no version. Lower-case vi640 and upper-case .BIN must match too.
  for (const char* name :
       {"firmware/VI640_3_1_2.bin", "firmware/VI640_3_1_10.bin", "firmware/vi640_1_0_0.BIN", "firmware/VI640.bin",
        "firmware/VI680_1_0_0.bin", "firmware/VI680_2_0_1.bin", "firmware/other_9_9_9.bin", "firmware/VI640_9_0_0.txt",
        "updates/BT_1_2_3.DFU", "updates/fp_4_5_6.fpu", "updates/BT_9_9_9.DFU.old", "VI640_9_9_9.bin"}) {
    Touch(name);
  }
  FirmwareCatalogue catalogue;
  // The returned list holds paths that were left out for their length, so empty means nothing was
  // dropped.
  EXPECT_TRUE(catalogue.ScanCatalogue().empty());

  // Ordered by number, not by text: build 10 comes before build 2, which a string sort would
  // reverse. The file without a version counts as 0.0.0 and comes last.
  EXPECT_EQ(NamesOf(catalogue.m_images640),
            (std::vector<std::wstring>{L"VI640_3_1_10.bin", L"VI640_3_1_2.bin", L"vi640_1_0_0.BIN", L"VI640.bin"}));
  EXPECT_EQ(NamesOf(catalogue.m_images680), (std::vector<std::wstring>{L"VI680_2_0_1.bin", L"VI680_1_0_0.bin"}));
  EXPECT_EQ(NamesOf(catalogue.m_dfuFiles), std::vector<std::wstring>{L"BT_1_2_3.DFU"});
  EXPECT_EQ(NamesOf(catalogue.m_fpuFiles), std::vector<std::wstring>{L"fp_4_5_6.fpu"});

  const Firmware& newest = catalogue.m_images640.front();
  EXPECT_EQ(newest.file.FullPath(), Absolute(L"firmware", L"VI640_3_1_10.bin"));
  EXPECT_EQ((VersionNumbers{newest.major, newest.minor, newest.build}), (VersionNumbers{3, 1, 10}));
  EXPECT_EQ(catalogue.GetCurrentDfuPath(), Absolute(L"updates", L"BT_1_2_3.DFU"));
  EXPECT_EQ(catalogue.GetCurrentFpuPath(), Absolute(L"updates", L"fp_4_5_6.fpu"));
  // The image shows all three numbers, but the update files lose their last one: BT_1_2_3 gives
  // 1.2 and fp_4_5_6 gives 4.5.
  EXPECT_EQ(ComposeTitle(catalogue, kDeviceVI640), L"VI640 Fw: 3.1.10 BT: 1.2 FP: 4.5");
  EXPECT_EQ(ComposeTitle(catalogue, kDeviceVI680), L"VI680 Fw: 2.0.1 BT: 1.2 FP: 4.5");
  EXPECT_EQ(CurrentImageVersionText(catalogue, kDeviceVI680), L"2.0.1");
}

TEST_F(CatalogueFolder, PatternsFollowTheCurrentDirectory) {
  Touch("a/firmware/VI640_1_0_0.bin");
  Touch("b/firmware/VI640_2_0_0.bin");
  FirmwareCatalogue catalogue;
  // The directory changes after the catalogue is constructed, so this passes only if the patterns
  // are resolved at scan time. Version 1.0.0 under a must not show up.
  fs::current_path(m_root / "b");
  catalogue.ScanCatalogue();
  ASSERT_EQ(catalogue.m_images640.size(), 1u);
  EXPECT_EQ(catalogue.m_images640[0].file.FullPath(), (m_root / "b" / "firmware" / "VI640_2_0_0.bin").wstring());
}

// How the command-line tool scans a folder it is given: the patterns resolve below that folder,
// and the current directory is neither read nor changed.
TEST_F(CatalogueFolder, ASearchUnderAFolderLeavesTheCurrentDirectoryAlone) {
  // A decoy: a search that fell back to the current directory would list version 1.0.0 in place of
  // 2.0.0.
  Touch("firmware/VI640_1_0_0.bin");
  Touch("other/firmware/VI640_2_0_0.bin");
  Touch("other/updates/BT_1_2_3.DFU");
  const fs::path other = m_root / "other";
  const std::wstring image = (other / "firmware" / "VI640_2_0_0.bin").wstring();
  // Steps through "." and ".." are cleaned out of the paths found.
  for (const fs::path& base : {other, m_root / "firmware" / ".." / "." / "other"}) {
    SCOPED_TRACE(base.string());
    FirmwareCatalogue catalogue;
    EXPECT_TRUE(catalogue.ScanCatalogue(*SystemFileSearchUnder(base)).empty());
    EXPECT_EQ(fs::current_path(), m_root);
    ASSERT_EQ(catalogue.m_images640.size(), 1u);
    EXPECT_EQ(catalogue.m_images640[0].file.FullPath(), image);
    EXPECT_EQ(catalogue.GetCurrentDfuPath(), (other / "updates" / "BT_1_2_3.DFU").wstring());
  }
}

TEST_F(CatalogueFolder, MatchingFoldersAreListedToo) {
  // A directory whose name fits the pattern is treated like a file, and as version 9.0.0 it even
  // becomes the newest entry.
  fs::create_directories("firmware/VI640_9_0_0.bin");
  Touch("firmware/VI640_1_0_0.bin");
  FirmwareCatalogue catalogue;
  catalogue.ScanCatalogue();
  EXPECT_EQ(NamesOf(catalogue.m_images640), (std::vector<std::wstring>{L"VI640_9_0_0.bin", L"VI640_1_0_0.bin"}));
}

TEST_F(CatalogueFolder, MissingFoldersGiveEmptyListsAndAReadableTitle) {
  Touch("firmware/VI640.bin");
  FirmwareCatalogue catalogue;
  // A leftover index of 3 must go back to 0 in the scan, even though the new list is empty and
  // index 0 has no record either.
  catalogue.m_currentDfu = 3;
  catalogue.ScanCatalogue();
  EXPECT_TRUE(catalogue.m_dfuFiles.empty());
  EXPECT_TRUE(catalogue.m_fpuFiles.empty());
  EXPECT_TRUE(catalogue.m_images680.empty());
  EXPECT_EQ(catalogue.m_currentDfu, 0);
  EXPECT_EQ(catalogue.GetCurrentDfuPath(), L"");
  EXPECT_EQ(catalogue.GetCurrentFpuPath(), L"");
  // The image exists but has no version: an empty text, unlike a missing record.
  EXPECT_EQ(ComposeTitle(catalogue, kDeviceVI640), L"VI640 Fw:  BT: none FP: none");
  // The title writes "none" for a missing record, while CurrentImageVersionText returns an empty
  // string for the same case. Callers of the latter cannot tell a missing image from one without a
  // version.
  EXPECT_EQ(ComposeTitle(catalogue, kDeviceVI680), L"VI680 Fw: none BT: none FP: none");
  EXPECT_EQ(CurrentImageVersionText(catalogue, kDeviceVI680), L"");
}

TEST_F(CatalogueFolder, RescanStartsFromEmptyLists) {
  Touch("firmware/VI640_1_0_0.bin");
  Touch("firmware/VI640_2_0_0.bin");
  Touch("updates/BT_1_2_3.DFU");
  FirmwareCatalogue catalogue;
  catalogue.ScanCatalogue();
  // Selects 1.0.0, the older of two images. After the newer file is removed the rescan leaves one
  // record, so keeping index 1 would point past the end.
  catalogue.m_current640 = 1;
  fs::remove("firmware/VI640_2_0_0.bin");
  Touch("updates/FP_4_5_6.FPU");

  catalogue.ScanCatalogue();
  // One entry and not three: the second scan replaces the first one's records instead of adding to
  // them.
  EXPECT_EQ(NamesOf(catalogue.m_images640), std::vector<std::wstring>{L"VI640_1_0_0.bin"});
  EXPECT_EQ(NamesOf(catalogue.m_dfuFiles), std::vector<std::wstring>{L"BT_1_2_3.DFU"});
  EXPECT_EQ(NamesOf(catalogue.m_fpuFiles), std::vector<std::wstring>{L"FP_4_5_6.FPU"});
  EXPECT_EQ(catalogue.m_current640, 0);
}

TEST_F(CatalogueFolder, GetFirmwareReadsTheModelsListOnly) {
  Touch("firmware/VI640_3_1_2.bin");
  Touch("firmware/VI640_3_0_7.bin");
  Touch("firmware/VI680_2_0_1.bin");
  FirmwareCatalogue catalogue;
  catalogue.ScanCatalogue();

  EXPECT_EQ(catalogue.GetFirmware(kDeviceVI640, 0), catalogue.m_images640[0].file);
  EXPECT_EQ(catalogue.GetFirmware(kDeviceVI640, 1).fname, L"VI640_3_0_7");
  EXPECT_EQ(catalogue.GetFirmware(kDeviceVI680, 0).fname, L"VI680_2_0_1");
  // Both lists are probed one past their end (index 2 of two records, index 1 of one), then come a
  // negative index and two types that have no list. Each must yield an empty path and not a record
  // of the other model.
  for (const auto& [type, index] : std::vector<std::pair<DeviceType, std::int32_t>>{
           {kDeviceVI640, 2}, {kDeviceVI680, 1}, {kDeviceVI640, -1}, {kDeviceUnknown, 0}, {0x123, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << type << " index " << std::dec << index);
    EXPECT_EQ(catalogue.GetFirmware(type, index), SplitPath{});
    EXPECT_EQ(catalogue.GetFirmware(type, index).FullPath(), L"");
  }

  // Index 1 is the second newest image, 3.0.7, so the title follows the selection and not the top
  // of the list.
  catalogue.m_current640 = 1;
  EXPECT_EQ(ComposeTitle(catalogue, kDeviceVI640), L"VI640 Fw: 3.0.7 BT: none FP: none");
  catalogue.m_current640 = 5;  // past the end: no current record, no crash
  EXPECT_EQ(ComposeTitle(catalogue, kDeviceVI640), L"VI640 Fw: none BT: none FP: none");
}

// A search that reports fixed paths, for what a real folder cannot easily show.
class FixedSearch : public FileSearch {
 public:
  // Answers for the VI640 image pattern alone. The other lists stay empty, and the disk is not
  // touched.
  std::vector<std::wstring> FindFiles(const std::wstring& pattern) const override {
    if (pattern == kImages640Pattern) return m_images;
    return {};
  }
  std::vector<std::wstring> m_images;
};

TEST(ScanCatalogue, LeavesOutPathsTooLongToHoldAndReportsThem) {
  FixedSearch search;
  // The directory part is 302 characters, 300 letters and two backslashes, which SplitFullPath
  // refuses. The path sits between two good ones to show that the scan carries on after it, and
  // its version 9.0.0 would come first if it were kept.
  const std::wstring tooLong = L"C:\\" + std::wstring(300, L'd') + L"\\VI640_9_0_0.bin";
  search.m_images = {L"C:\\fw\\VI640_1_0_0.bin", tooLong, L"C:\\fw\\VI640_2_0_0.bin"};
  FirmwareCatalogue catalogue;
  EXPECT_EQ(catalogue.ScanCatalogue(search), std::vector<std::wstring>{tooLong});
  EXPECT_EQ(NamesOf(catalogue.m_images640), (std::vector<std::wstring>{L"VI640_2_0_0.bin", L"VI640_1_0_0.bin"}));
}

}  // namespace
}  // namespace castorel
