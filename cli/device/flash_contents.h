#pragma once
// What a device's flash holds, named from the firmware catalogue: blank, the catalogue image
// (or images with the same bytes) it begins with, or, when none, a digest to compare devices by.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "catalogue/device_type.h"

namespace castorel::cli {

// How an image stands against the image the catalogue marks current for its model, by the
// catalogue's version order.
enum class ImageStanding { kCurrent, kOlder, kNewer };
const char* StandingText(ImageStanding standing);  // "the current image", "older than ...", ...
const char* StandingName(ImageStanding standing);  // "current", "older", "newer"

struct CatalogueImage {
  std::filesystem::path path;
  std::string name;     // file name, UTF-8
  std::string version;  // as list shows it
  DeviceType model = kDeviceVI640;
  ImageStanding standing = ImageStanding::kCurrent;
  std::vector<std::uint8_t> bytes;
};

// Both models' images of the catalogue in `folder` (as list and flash read it), with their
// bytes. Files that cannot be read, or are larger than any flash, are left out with a line
// in `skipped`.
std::vector<CatalogueImage> LoadCatalogueImages(const std::filesystem::path& folder, std::vector<std::string>* skipped);

struct FlashContents {
  bool blank = false;                         // every byte 0xFF
  std::vector<const CatalogueImage*> images;  // the images the flash holds; empty when none
  bool restBlank = false;                     // after the longest of them
  std::size_t usedBytes = 0;                  // up to the end of the last page that is not blank
  std::string usedSha256;                     // of those bytes, when no image matches
};

// Blank is decided first. Otherwise the images whose bytes the flash begins with, counting an
// image without its trailing 0xFF bytes: the longest of them, and every image whose bytes are
// the same but for trailing 0xFF. An image that is empty, all 0xFF or longer than the flash
// never matches.
FlashContents IdentifyFlash(std::span<const std::uint8_t> flash, const std::vector<CatalogueImage>& images,
                            std::size_t pageBytes);

}  // namespace castorel::cli
