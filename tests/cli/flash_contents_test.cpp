// What info names as the flash's contents, and the checks of read's and backup's inputs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/flash/flash_backup.h"
#include "cli/device/flash_contents.h"
#include "cli/device/read_inputs.h"
#include "cli/platform/whole_file_write.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Checks how a flash's contents are recognised and how the inputs and output of a copy are
// handled, on small made-up data. The helpers build a 4096-byte flash whose unused part is 0xFF,
// as erased flash reads, and catalogue images to compare with it; IdentifyFlash must then name the
// images held or give a digest of the used pages. Later tests cover version order, size arguments,
// backup names and the file write. Two of them work in their own temporary folder and clear it
// before and after.
constexpr std::size_t kFlash = 4096;
constexpr std::size_t kPage = 256;

// Steps by 7 modulo 256, so neighbouring bytes differ: first 1 gives 1, 8, 15. A size and start
// that end on 0xFF would blur where the data stops.
Bytes Stepped(std::size_t size, unsigned first) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 7);
  return bytes;
}

// Both parts must fit, as the copies check no bounds: start within kFlash, and at plus the length
// of later as well. Where they overlap, later wins.
Bytes FlashOf(const Bytes& start, std::size_t at = 0, const Bytes& later = {}) {
  Bytes flash(kFlash, 0xFF);
  std::copy(start.begin(), start.end(), flash.begin());
  std::copy(later.begin(), later.end(), flash.begin() + static_cast<std::ptrdiff_t>(at));
  return flash;
}

CatalogueImage Image(const std::string& name, Bytes bytes, ImageStanding standing = ImageStanding::kCurrent) {
  CatalogueImage image;
  image.name = name;
  image.model = name.rfind("VI680", 0) == 0 ? kDeviceVI680 : kDeviceVI640;
  image.bytes = std::move(bytes);
  image.standing = standing;
  return image;
}

Bytes Ends(Bytes bytes, std::size_t erased) {
  bytes.insert(bytes.end(), erased, 0xFF);
  return bytes;
}

TEST(FlashContents, NamesTheImagesTheFlashHolds) {
  const Bytes a = Stepped(1000, 1);
  const Bytes longer = [&] {
    Bytes bytes = a;
    const Bytes more = Stepped(500, 99);
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  }();
  struct Case {
    const char* name;
    Bytes flash;
    std::vector<CatalogueImage> images;
    bool blank;
    std::vector<std::string> named;
    // Compared only when the case names an image; otherwise the value has no effect.
    bool restBlank;
  };
  // The longest image held from offset 0 wins, whatever its model. Trailing 0xFF adds no length:
  // 1000 bytes, and the same with 700 erased bytes added, both match a flash that is blank after
  // 1000. With the shorter one held, byte 1000 is 0x55 where the longer image has 99, so only the
  // shorter matches and the rest is not blank.
  const Case cases[] = {
      {"exact image", FlashOf(a), {Image("VI640_1_0_0.bin", a)}, false, {"VI640_1_0_0.bin"}, true},
      {"the rest not blank", FlashOf(a, 3000, {0}), {Image("VI640_1_0_0.bin", a)}, false, {"VI640_1_0_0.bin"}, false},
      {"blank chip", FlashOf({}), {Image("VI640_1_0_0.bin", a)}, true, {}, false},
      {"blank chip and an all-0xFF image", FlashOf({}), {Image("VI640_9_0_0.bin", Bytes(300, 0xFF))}, true, {}, false},
      {"an all-0xFF image never names a flash",
       FlashOf(a),
       {Image("VI640_9_0_0.bin", Bytes(300, 0xFF)), Image("VI640_1_0_0.bin", a)},
       false,
       {"VI640_1_0_0.bin"},
       true},
      {"image of the other model", FlashOf(a), {Image("VI680_1_0_0.bin", a)}, false, {"VI680_1_0_0.bin"}, true},
      {"two images sharing a prefix: the longer one held",
       FlashOf(longer),
       {Image("VI640_1_0_0.bin", a), Image("VI640_2_0_0.bin", longer)},
       false,
       {"VI640_2_0_0.bin"},
       true},
      {"two images sharing a prefix: the shorter one held",
       FlashOf(a, 1000, {0x55}),
       {Image("VI640_1_0_0.bin", a), Image("VI640_2_0_0.bin", longer)},
       false,
       {"VI640_1_0_0.bin"},
       false},
      {"equal bytes under two names",
       FlashOf(a),
       {Image("VI640_1_0_0.bin", a), Image("VI680_1_0_0.bin", a)},
       false,
       {"VI640_1_0_0.bin", "VI680_1_0_0.bin"},
       true},
      {"trailing-0xFF twins",
       FlashOf(a),
       {Image("VI640_1_0_0.bin", a), Image("VI640_1_0_1.bin", Ends(a, 700))},
       false,
       {"VI640_1_0_0.bin", "VI640_1_0_1.bin"},
       true},
      {"an image longer than the flash",
       FlashOf(Stepped(kFlash, 3)),
       {Image("VI640_1_0_0.bin", Stepped(kFlash + 1, 3))},
       false,
       {},
       false},
      {"an empty image", FlashOf(a), {Image("VI640_1_0_0.bin", {})}, false, {}, false},
      {"no catalogue", FlashOf(a), {}, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FlashContents contents = IdentifyFlash(c.flash, c.images, kPage);
    EXPECT_EQ(contents.blank, c.blank);
    std::vector<std::string> named;
    for (const CatalogueImage* image : contents.images) named.push_back(image->name);
    EXPECT_EQ(named, c.named);
    if (!c.named.empty()) {
      EXPECT_EQ(contents.restBlank, c.restBlank);
    }
    // Contents that are neither blank nor recognised are told apart by a SHA-256, 64 hex digits,
    // over whole pages; 1000 used bytes round up to 1024.
    if (!c.blank && c.named.empty()) {
      EXPECT_EQ(contents.usedSha256.size(), 64u) << "a digest to compare devices by";
      EXPECT_EQ(contents.usedBytes % kPage, 0u);
    }
  }
}

TEST(FlashContents, TheDigestCoversTheFlashUpToItsLastPageThatIsNotBlank) {
  const Bytes a = Stepped(300, 5);
  const FlashContents one = IdentifyFlash(FlashOf(a), {}, kPage);
  // 300 bytes reach into the second 256-byte page, so two whole pages count.
  EXPECT_EQ(one.usedBytes, 512u);
  const FlashContents same = IdentifyFlash(FlashOf(a), {}, kPage);
  EXPECT_EQ(one.usedSha256, same.usedSha256);
  // A single zero in the last byte makes the last page count, and with it the blank pages in
  // between.
  const FlashContents other = IdentifyFlash(FlashOf(a, 4095, {0}), {}, kPage);
  EXPECT_EQ(other.usedBytes, kFlash);
  EXPECT_NE(other.usedSha256, one.usedSha256);
}

TEST(FlashContents, StandingComesFromTheCatalogueVersionOrder) {
  const fs::path folder = fs::path(::testing::TempDir()) / "castorel-standing";
  fs::remove_all(folder);
  fs::create_directories(folder / "firmware");
  for (const char* name : {"VI640_3_0_7.bin", "VI640_3_1_2.bin", "VI680_2_0_1.bin"}) {
    std::ofstream(folder / "firmware" / name) << name;
  }
  std::vector<std::string> skipped;
  const std::vector<CatalogueImage> images = LoadCatalogueImages(folder, &skipped);
  EXPECT_TRUE(skipped.empty());
  ASSERT_EQ(images.size(), 3u);
  std::map<std::string, ImageStanding> standing;
  for (const CatalogueImage& image : images) standing[image.name] = image.standing;
  // Versions are ranked within a model and from the left: 3.1.2 is ahead of 3.0.7 despite its
  // smaller last number, and 2.0.1 is current as the only VI680.
  EXPECT_EQ(standing["VI640_3_1_2.bin"], ImageStanding::kCurrent);
  EXPECT_EQ(standing["VI640_3_0_7.bin"], ImageStanding::kOlder);
  EXPECT_EQ(standing["VI680_2_0_1.bin"], ImageStanding::kCurrent);
  fs::remove_all(folder);
}

TEST(ReadInputs, SizesAreDecimalOrHexFromOneToTheLargestFlash) {
  struct Case {
    const char* text;
    std::optional<std::size_t> size;
  };
  // 0x80000 is 524288, the upper limit, and one more is refused. The last text exceeds 64 bits and
  // must not wrap round to a valid size.
  const Case cases[] = {{"1", 1},
                        {"257", 257},
                        {"0x101", 257},
                        {"0X80000", 524288},
                        {"524288", 524288},
                        {"524289", std::nullopt},
                        {"0", std::nullopt},
                        {"0x0", std::nullopt},
                        {"", std::nullopt},
                        {"12k", std::nullopt},
                        {"-1", std::nullopt},
                        {"0x", std::nullopt},
                        {"99999999999999999999999", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    EXPECT_EQ(ParseReadSize(c.text, &why), c.size);
    if (!c.size) {
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(BackupName, TimeAndPortMadeSafeForAFileName) {
  // Dashes and colons leave the time; in the port a leading separator is dropped and inner ones
  // become underscores.
  EXPECT_EQ(BackupFileName("2027-01-02T16:45:07Z", "/dev/ttyACM0"), "20270102T164507Z-dev_ttyACM0.bin");
  EXPECT_EQ(BackupFileName("2027-01-02T16:45:07Z", "COM9"), "20270102T164507Z-COM9.bin");
  EXPECT_EQ(BackupFileName("2027-01-02T16:45:07Z", "\\usb\\ARM0"), "20270102T164507Z-usb_ARM0.bin");
}

TEST(WholeFileWrite, ANewFileIsNeverReplacedAndNoTemporaryFileStays) {
  const fs::path folder = fs::path(::testing::TempDir()) / "castorel-whole-file";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "out.bin";
  // The result is empty on success and a message otherwise; the last argument allows an existing
  // file to be replaced.
  EXPECT_EQ(WriteWholeFile(file, Bytes{1, 2, 3}, false), "");
  EXPECT_NE(WriteWholeFile(file, Bytes{4}, false), "") << "an existing file is kept";
  EXPECT_EQ(fs::file_size(file), 3u);
  EXPECT_EQ(WriteWholeFile(file, Bytes{4}, true), "");
  EXPECT_EQ(fs::file_size(file), 1u);
  EXPECT_NE(WriteWholeFile(folder / "absent" / "x.bin", Bytes{1}, false), "");
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++entries;
    EXPECT_FALSE(IsTemporaryNameFor(file, entry.path())) << entry.path();
  }
  // One entry means that the refused and failed writes left nothing behind and that the absent
  // folder was not created.
  EXPECT_EQ(entries, 1u);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace castorel::cli
