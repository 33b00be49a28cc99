/*
 * Loads the catalogue's images with their bytes and names a flash dump by comparing it with them.
 * LoadCatalogueImages scans the folder, ranks each record against its model's current image and
 * reads the file; IdentifyFlash then takes that list and the dump. The result points into the
 * list, so the list must outlive it and stay unchanged.
 */
#include "cli/device/flash_contents.h"

#include <algorithm>

#include "catalogue/firmware_catalogue.h"
#include "cli/platform/platform_path.h"
#include "common/bounded_file.h"
#include "common/chip_map.h"
#include "common/text_encoding.h"
#include "history/update_history.h"

namespace castorel::cli {
namespace {

constexpr std::uint8_t kErased = 0xFF;

// The image's length without its trailing erased bytes: what it puts into the flash.
std::size_t WrittenLength(std::span<const std::uint8_t> bytes) {
  // An image that is empty or all 0xFF gives 0, which IdentifyFlash uses to rule it out.
  std::size_t length = bytes.size();
  while (length > 0 && bytes[length - 1] == kErased) --length;
  return length;
}

bool AllErased(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kErased; });
}

ImageStanding StandingOf(const FirmwareCatalogue& catalogue, DeviceType model, const Firmware& record) {
  const Firmware* current = catalogue.CurrentImage(model);
  // A model without a current image has nothing to rank against, so its records count as current.
  // The address test settles the current record itself without a comparison.
  if (current == nullptr || current == &record) return ImageStanding::kCurrent;
  const std::int32_t order = CompareFirmware(*current, record);
  if (order < 0) return ImageStanding::kOlder;
  if (order > 0) return ImageStanding::kNewer;
  return ImageStanding::kCurrent;
}

}  // namespace

const char* StandingText(ImageStanding standing) {
  switch (standing) {
    case ImageStanding::kCurrent: return "the current image";
    case ImageStanding::kOlder: return "older than the current image";
    case ImageStanding::kNewer: return "newer than the current image";
  }
  return "?";
}

const char* StandingName(ImageStanding standing) {
  switch (standing) {
    case ImageStanding::kCurrent: return "current";
    case ImageStanding::kOlder: return "older";
    case ImageStanding::kNewer: return "newer";
  }
  return "?";
}

std::vector<CatalogueImage> LoadCatalogueImages(const std::filesystem::path& folder,
                                                std::vector<std::string>* skipped) {
  FirmwareCatalogue catalogue;
  // The scan fills the catalogue that the loop below reads, and returns the paths it had to leave
  // out.
  for (const std::wstring& path : catalogue.ScanCatalogue(*SystemFileSearchUnder(folder))) {
    if (skipped) skipped->push_back("left out, path too long: " + Utf8FromWide(path));
  }
  std::vector<CatalogueImage> images;
  for (const DeviceType model : {kDeviceVI640, kDeviceVI680}) {
    for (const Firmware& record : catalogue.ImagesFor(model)) {
      CatalogueImage image;
      image.path = PathFromUtf8(Utf8FromWide(record.file.FullPath()));
      image.name = Utf8FromWide(record.file.fname + record.file.ext);
      image.version = Utf8FromWide(ImageVersionText(record));
      image.model = model;
      image.standing = StandingOf(catalogue, model, record);
      // The size limit keeps a stray huge file in the folder from being loaded whole.
      BoundedFile file = ReadBoundedFile(image.path, chip::kLargestFlashBytes);
      if (!file.Ok()) {
        if (skipped) {
          const std::string why = file.status == FileReadStatus::kTooLarge ? "larger than any flash" : file.why;
          skipped->push_back("left out, " + why + ": " + Utf8FromWide(record.file.FullPath()));
        }
        continue;
      }
      image.bytes = std::move(file.bytes);
      images.push_back(std::move(image));
    }
  }
  return images;
}

FlashContents IdentifyFlash(std::span<const std::uint8_t> flash, const std::vector<CatalogueImage>& images,
                            std::size_t pageBytes) {
  FlashContents contents;
  contents.blank = AllErased(flash);
  // Without this return, a blank flash would go on to the digest with 0 used bytes.
  if (contents.blank) return contents;

  std::size_t longest = 0;
  for (const CatalogueImage& image : images) {
    const std::size_t written = WrittenLength(image.bytes);
    // The size test must come before std::equal, which would otherwise read past the end of the
    // flash.
    if (written == 0 || image.bytes.size() > flash.size()) continue;
    // The whole file is compared, trailing 0xFF bytes included; the written length only ranks the
    // matches.
    if (!std::equal(image.bytes.begin(), image.bytes.end(), flash.begin())) continue;
    // A longer match drops the shorter ones found so far; an equal length joins them. If images of
    // 100 and 300 written bytes both match, only the second stays.
    if (written > longest) {
      longest = written;
      contents.images.clear();
    }
    if (written == longest) contents.images.push_back(&image);
  }
  if (!contents.images.empty()) {
    std::size_t end = 0;
    // Images that tie can differ in their trailing 0xFF bytes, so the rest begins after the
    // longest file. An empty rest counts as blank.
    for (const CatalogueImage* image : contents.images) end = std::max(end, image->bytes.size());
    contents.restBlank = AllErased(flash.subspan(end));
    return contents;
  }
  // Rounds up to whole pages: 300 written bytes with 256-byte pages give (300 + 255) / 256 * 256 =
  // 512. The minimum keeps the result inside a dump that ends within a page. pageBytes must not be
  // 0.
  contents.usedBytes = std::min(flash.size(), (WrittenLength(flash) + pageBytes - 1) / pageBytes * pageBytes);
  contents.usedSha256 = Sha256Hex(flash.first(contents.usedBytes));
  return contents;
}

}  // namespace castorel::cli
