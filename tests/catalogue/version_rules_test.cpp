// Path splitting and the two readings of a version from a file name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "catalogue/firmware.h"
#include "catalogue/split_path.h"

namespace castorel {
namespace {

// Lets MakeFirmware read the version out of the name, whereas Numbered sets the three numbers
// directly and so can hold values whatever a name would parse to.
Firmware Named(const std::wstring& fname) { return MakeFirmware(SplitPath{L"", L"", fname, L".bin"}); }

Firmware Numbered(std::int32_t major, std::int32_t minor, std::int32_t build) {
  return Firmware{
      SplitPath{L"", L"", std::to_wstring(major) + L"_" + std::to_wstring(minor) + L"_" + std::to_wstring(build), L""},
      major, minor, build};
}

TEST(SplitFullPath, CutsPathsIntoFourParts) {
  struct Case {
    std::wstring path;
    SplitPath parts;
  };
  // The cases fix the cuts: the directory ends at the last slash of either kind, and the extension
  // starts at the last dot after it, so the dot in dir.d does not count. A colon in second place
  // marks a drive, but not when a separator stands before it, as in /:odd/x.
  const Case cases[] = {
      {L"C:\\dir\\sub\\VI640_3_1_2.bin", {L"C:", L"\\dir\\sub\\", L"VI640_3_1_2", L".bin"}},
      {L"/tmp/x/firmware/BT_1.DFU", {L"", L"/tmp/x/firmware/", L"BT_1", L".DFU"}},
      {L"C:/mixed\\seps/name.tar.gz", {L"C:", L"/mixed\\seps/", L"name.tar", L".gz"}},
      {L"\\\\server\\share\\noext", {L"", L"\\\\server\\share\\", L"noext", L""}},
      {L"C:\\dir.d\\noext", {L"C:", L"\\dir.d\\", L"noext", L""}},
      {L"C:\\d\\.DFU", {L"C:", L"\\d\\", L"", L".DFU"}},
      {L"C:\\d\\name.", {L"C:", L"\\d\\", L"name", L"."}},
      {L"C:name.bin", {L"C:", L"", L"name", L".bin"}},
      {L"/:odd/x", {L"", L"/:odd/", L"x", L""}},
      {L"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    const auto parts = SplitFullPath(c.path);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(*parts, c.parts);
    // Joining the parts must give back the input exactly, mixed separators and a lone trailing dot
    // included.
    EXPECT_EQ(parts->FullPath(), c.path);
  }
}

TEST(SplitFullPath, RefusesPartsBeyondTheirCapacity) {
  const std::wstring dir259 = L"\\" + std::wstring(257, L'd') + L"\\";
  const std::wstring name255(255, L'n');
  EXPECT_TRUE(SplitFullPath(L"C:" + dir259 + L"f.bin"));
  EXPECT_FALSE(SplitFullPath(L"C:" + dir259 + L"x\\f.bin"));  // dir of 261
  // A name of 255 characters fits and one of 256 does not.
  EXPECT_TRUE(SplitFullPath(L"C:\\" + name255 + L".bin"));
  EXPECT_FALSE(SplitFullPath(L"C:\\" + name255 + L"n.bin"));
  // The dot counts towards the extension: 254 letters make 255 characters and fit, 255 letters
  // make 256 and are refused.
  EXPECT_TRUE(SplitFullPath(L"C:\\f." + std::wstring(254, L'e')));
  EXPECT_FALSE(SplitFullPath(L"C:\\f." + std::wstring(255, L'e')));
  EXPECT_EQ(SplitPath{}.FullPath(), L"");
}

TEST(ParseVersion, ReadsThreeNumbersAfterThePrefix) {
  struct Case {
    std::wstring fname;
    VersionNumbers version;
  };
  constexpr std::int32_t kMax = 2147483647;
  // Runs of underscores separate once, and the first piece is skipped as the prefix. Each later
  // piece is read up to the first character that is no digit, so 3a gives 3, 3.1 gives 3 and x
  // gives 0, with leading spaces and signs accepted. Missing numbers are 0, a fourth is ignored,
  // and values too large for 32 bits stop at the limits.
  const Case cases[] = {
      {L"VI640_3_1_2", {3, 1, 2}},
      {L"VI640_12_0", {12, 0, 0}},
      {L"VI640", {0, 0, 0}},
      {L"VI640__2__5", {2, 5, 0}},
      {L"VI640_3.1", {3, 0, 0}},
      {L"VI640_3a_1_2", {3, 1, 2}},
      {L"VI640_x_1_2", {0, 1, 2}},
      {L"VI640_ 7_+8_-9", {7, 8, -9}},
      {L"VI640_1_2_3_4", {1, 2, 3}},
      {L"__VI640_1_2_3__", {1, 2, 3}},
      {L"VI640_99999999999_-99999999999", {kMax, -kMax - 1, 0}},
      {L"", {0, 0, 0}},
      {L"____", {0, 0, 0}},
      {L"_._", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fname.begin(), c.fname.end()));
    EXPECT_EQ(ParseVersion(c.fname), c.version);
  }
}

TEST(VersionText, ShowsImageAndUpdateVersions) {
  struct Case {
    std::wstring fname;
    std::wstring image;
    std::wstring update;
  };
  // Here a dot ends the prefix too, and the text runs to the next dot with its underscores shown
  // as dots. Empty pieces survive: VI640__2 gives .2, although ParseVersion skips the doubled
  // underscore. The update text drops the last dot and what follows it, so 3.1.2 becomes 3.1 and a
  // lone 7 becomes empty.
  const Case cases[] = {
      {L"VI640_3_1_2", L"3.1.2", L"3.1"},
      {L"VI640_3_1_2_7", L"3.1.2.7", L"3.1.2"},
      {L"VI640__2", L".2", L""},
      {L"VI640", L"", L""},
      {L"VI640_", L"", L""},
      {L"BT_1_2_3", L"1.2.3", L"1.2"},
      {L"BT_7", L"7", L""},
      {L"VI640_3.1", L"3", L""},
      {L"VI640.3_1", L"3.1", L"3"},
      {L"VI640_..3_1.9", L"3.1", L"3"},
      {L"..VI640_1_2", L"1.2", L"1"},
      {L"", L"", L""},
      {L"_._", L"", L""},
      {L"__", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fname.begin(), c.fname.end()));
    const Firmware record = Named(c.fname);
    EXPECT_EQ(ImageVersionText(record), c.image);
    EXPECT_EQ(UpdateVersionText(record), c.update);
  }
}

TEST(VersionKey, PacksNumbersWithoutMasking) {
  // Major is shifted by 16 bits and minor by 8, so 3.1.2 gives 0x030102.
  EXPECT_EQ(VersionKey(Numbered(3, 1, 2)), 0x030102);
  EXPECT_EQ(VersionKey(Numbered(2, 300, 0)), 0x032C00);  // minor 300 spills into the major
  EXPECT_EQ(VersionKey(Numbered(1, 0, 256)), 0x010100);  // build 256 spills into the minor
  // Major 0x8000 reaches the sign bit, so the key is negative and such a version ranks below
  // 0.0.0.
  EXPECT_EQ(VersionKey(Numbered(0x8000, 0, 0)), static_cast<std::int32_t>(0x80000000u));
  EXPECT_EQ(VersionKey(Numbered(0, 0, -1)), -1);
  // A negative result puts the first argument in front, which makes the newer version the smaller
  // one.
  EXPECT_LT(CompareFirmware(Numbered(3, 1, 10), Numbered(3, 1, 2)), 0);
  EXPECT_GT(CompareFirmware(Numbered(3, 1, 2), Numbered(3, 1, 10)), 0);
  // Both keys are 0x010100, so different versions can compare as equal.
  EXPECT_EQ(CompareFirmware(Numbered(1, 0, 256), Numbered(1, 1, 0)), 0);
}

std::vector<std::wstring> FnamesOf(const std::vector<Firmware>& list) {
  std::vector<std::wstring> names;
  for (const Firmware& record : list) names.push_back(record.file.fname);
  return names;
}

TEST(SortNewestFirst, PutsTheHighestKeyFirst) {
  struct Case {
    std::vector<std::wstring> names;
    std::vector<std::wstring> sorted;
  };
  // In the second case 2.300.0 goes ahead of 3.0.0, because its key 0x032C00 is above 0x030000.
  const Case cases[] = {
      {{L"VI640_3_1_2", L"VI640_3_1_10"}, {L"VI640_3_1_10", L"VI640_3_1_2"}},
      {{L"VI640_3_0_0", L"VI640_2_300_0"}, {L"VI640_2_300_0", L"VI640_3_0_0"}},
      {{L"VI640", L"VI640_0_0_1", L"VI640_10", L"VI640_9_9_9", L"VI640_1"},
       {L"VI640_10", L"VI640_9_9_9", L"VI640_1", L"VI640_0_0_1", L"VI640"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Firmware> list;
    for (const std::wstring& name : c.names) list.push_back(Named(name));
    SortNewestFirst(list);
    EXPECT_EQ(FnamesOf(list), c.sorted);
  }
}

TEST(SortNewestFirst, OrdersLargeListsByDescendingKey) {
  // The fixed seed makes a failure repeatable. Numbers up to 40 neither spill into the next field
  // nor wrap, so descending keys are also descending versions.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> number(0, 40);
  for (int size : {2, 3, 17, 64, 1000}) {
    std::vector<Firmware> list;
    for (int i = 0; i < size; ++i) list.push_back(Numbered(number(random), number(random), number(random)));
    SortNewestFirst(list);
    for (std::size_t i = 1; i < list.size(); ++i) {
      ASSERT_GE(VersionKey(list[i - 1]), VersionKey(list[i])) << "size " << size << " at " << i;
    }
  }
}

TEST(SortNewestFirst, KeepsEveryRecordWhenDifferencesWrap) {
  // Keys 2^31 apart make the wrapping comparison inconsistent; no record may be lost or doubled.
  std::vector<Firmware> list;
  // Mixes very high, negative and small majors. Records 0 and 4 have keys 0x7FFF0000 and -0x3FC00,
  // which lie 0x8002FC00 apart, more than a signed 32-bit difference can hold. The minor is i, so
  // each name is unique and a lost or doubled record shows.
  for (int i = 0; i < 200; ++i) {
    list.push_back(Numbered(i % 3 == 0 ? 0x7FFF - i : (i % 3 == 1 ? -i : i), i, 0));
  }
  std::vector<std::wstring> before = FnamesOf(list);
  SortNewestFirst(list);
  std::vector<std::wstring> after = FnamesOf(list);
  // Both lists are sorted by name first, because the order SortNewestFirst leaves here is not part
  // of the check.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace castorel
