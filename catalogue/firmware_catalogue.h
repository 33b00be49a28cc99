#pragma once
// The firmware images and Bluetooth update files found next to the program, each list newest
// first, with the record of each list that is in use.
//
// The document holds one as a member (m_catalogue) and forwards to it; the command-line tool
// makes its own. The device type stays the document's; the operations that depend on the model
// take it as an argument.

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/device_type.h"
#include "catalogue/file_search.h"
#include "catalogue/firmware.h"
#include "catalogue/split_path.h"

namespace castorel {

// Relative to the folder the search resolves them under: for the program, the current directory.
inline constexpr wchar_t kImages640Pattern[] = L"firmware\\VI640*.bin";
inline constexpr wchar_t kImages680Pattern[] = L"firmware\\VI680*.bin";
inline constexpr wchar_t kDfuPattern[] = L"updates\\*.DFU";
inline constexpr wchar_t kFpuPattern[] = L"updates\\*.FPU";

// Shown in the title in place of the version of a record that does not exist.
inline constexpr wchar_t kNoRecordText[] = L"none";

class FirmwareCatalogue {
 public:
  std::vector<Firmware> m_images640;
  std::vector<Firmware> m_images680;
  std::vector<Firmware> m_dfuFiles;
  std::vector<Firmware> m_fpuFiles;
  std::int32_t m_current640 = 0;
  std::int32_t m_current680 = 0;
  std::int32_t m_currentDfu = 0;
  std::int32_t m_currentFpu = 0;

  // Rebuilds the four lists from empty and sets every current index to 0. Returns the paths of
  // matches that were left out because a part of the path is too long to hold. Another folder
  // than the current one is scanned through SystemFileSearchUnder(folder).
  std::vector<std::wstring> ScanCatalogue(const FileSearch& search = SystemFileSearch());

  // File parts of record `index` of the model's image list; a default SplitPath past its end
  // or for a type other than the two models.
  SplitPath GetFirmware(DeviceType deviceType, std::int32_t index) const;

  // Full path of the current update file; empty when its list has no current record.
  std::wstring GetCurrentDfuPath() const;
  std::wstring GetCurrentFpuPath() const;

  // The model's image list: the VI640 list for 0x640, the VI680 list for any other type.
  const std::vector<Firmware>& ImagesFor(DeviceType deviceType) const;

  // Current records; null when the list has none at its current index.
  const Firmware* CurrentImage(DeviceType deviceType) const;
  const Firmware* CurrentDfu() const;
  const Firmware* CurrentFpu() const;
};

// "VI640 Fw: 3.1.2 BT: 1.2 FP: 4.5": the model, then the versions of the current image, base
// firmware and feature pack; "none" stands for a missing record.
std::wstring ComposeTitle(const FirmwareCatalogue& catalogue, DeviceType deviceType);

// ImageVersionText of the current image, empty when there is none.
std::wstring CurrentImageVersionText(const FirmwareCatalogue& catalogue, DeviceType deviceType);

}  // namespace castorel
