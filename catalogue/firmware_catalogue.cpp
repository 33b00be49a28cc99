/*
 * Fills four record lists from a file search and answers questions about them by index.
 * ScanCatalogue rebuilds and sorts each list and resets its current index; the Current functions
 * look that index up through RecordAt, and the path and title functions turn a null record into an
 * empty text or "none". Pointers and references handed out lead into the lists themselves, so a
 * new scan makes record pointers invalid.
 */
#include "catalogue/firmware_catalogue.h"

#include <cstdio>
#include <optional>

namespace castorel {
namespace {

// An empty list gives null even for index 0, so the index reset after a scan needs no special
// case.
const Firmware* RecordAt(const std::vector<Firmware>& list, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(index)];
}

std::wstring FullPathOf(const Firmware* record) { return record ? record->file.FullPath() : std::wstring(); }

}  // namespace

std::vector<std::wstring> FirmwareCatalogue::ScanCatalogue(const FileSearch& search) {
  struct ListToScan {
    const wchar_t* pattern;
    std::vector<Firmware>* list;
    std::int32_t* current;
  };
  // Ties each pattern to its list and its index, so that one loop treats them alike.
  const ListToScan lists[] = {
      {kImages640Pattern, &m_images640, &m_current640},
      {kImages680Pattern, &m_images680, &m_current680},
      {kDfuPattern, &m_dfuFiles, &m_currentDfu},
      {kFpuPattern, &m_fpuFiles, &m_currentFpu},
  };

  std::vector<std::wstring> leftOut;
  for (const ListToScan& entry : lists) {
    entry.list->clear();
    for (const std::wstring& path : search.FindFiles(entry.pattern)) {
      const std::optional<SplitPath> file = SplitFullPath(path);
      if (!file) {
        leftOut.push_back(path);
        continue;
      }
      entry.list->push_back(MakeFirmware(*file));
    }
    // Sorting puts the newest record at 0, which the reset below then selects. "VI640_3_10_0" has
    // key 0x030A00 and comes before "VI640_3_9_5" with 0x030905.
    SortNewestFirst(*entry.list);
    *entry.current = 0;
  }
  return leftOut;
}

SplitPath FirmwareCatalogue::GetFirmware(DeviceType deviceType, std::int32_t index) const {
  // ImagesFor answers an unknown type with the VI680 list, so such a type has to be stopped here.
  if (deviceType != kDeviceVI640 && deviceType != kDeviceVI680) return {};
  const Firmware* record = RecordAt(ImagesFor(deviceType), index);
  return record ? record->file : SplitPath{};
}

std::wstring FirmwareCatalogue::GetCurrentDfuPath() const { return FullPathOf(CurrentDfu()); }
std::wstring FirmwareCatalogue::GetCurrentFpuPath() const { return FullPathOf(CurrentFpu()); }

const std::vector<Firmware>& FirmwareCatalogue::ImagesFor(DeviceType deviceType) const {
  return deviceType == kDeviceVI640 ? m_images640 : m_images680;
}

const Firmware* FirmwareCatalogue::CurrentImage(DeviceType deviceType) const {
  // The list and the index must fall back alike: any type other than VI640 uses the VI680 pair.
  return RecordAt(ImagesFor(deviceType), deviceType == kDeviceVI640 ? m_current640 : m_current680);
}

const Firmware* FirmwareCatalogue::CurrentDfu() const { return RecordAt(m_dfuFiles, m_currentDfu); }
const Firmware* FirmwareCatalogue::CurrentFpu() const { return RecordAt(m_fpuFiles, m_currentFpu); }

std::wstring ComposeTitle(const FirmwareCatalogue& catalogue, DeviceType deviceType) {
  const auto versionOrNone = [](const Firmware* record, std::wstring (*text)(const Firmware&)) {
    return record ? text(*record) : std::wstring(kNoRecordText);
  };
  const std::string model = ModelName(deviceType);
  // The model name is plain ASCII, so widening it character by character keeps it intact.
  return std::wstring(model.begin(), model.end()) + L" Fw: " +
         versionOrNone(catalogue.CurrentImage(deviceType), ImageVersionText) + L" BT: " +
         versionOrNone(catalogue.CurrentDfu(), UpdateVersionText) + L" FP: " +
         versionOrNone(catalogue.CurrentFpu(), UpdateVersionText);
}

std::wstring CurrentImageVersionText(const FirmwareCatalogue& catalogue, DeviceType deviceType) {
  const Firmware* image = catalogue.CurrentImage(deviceType);
  return image ? ImageVersionText(*image) : std::wstring();
}

}  // namespace castorel
