#pragma once
// Which drive is the device's USB drive: the first removable drive, present right
// now, whose volume label is the device's. Portable, so the rule is tested natively.
#include <string>
#include <string_view>
#include <vector>

namespace castorel {

// The label the device gives its drive, unless a setting names another.
inline constexpr std::wstring_view kDefaultDeviceDriveLabel = L"NUVRA";

struct DriveFacts {
  char letter = 0;  // 'A' to 'Z'
  bool removable = false;
  bool present = false;  // the root can be reached now
  std::wstring label;
};

// Labels compare without regard to the case of ASCII letters, as the file
// systems of such drives store them in upper case.
bool SameVolumeLabel(std::wstring_view a, std::wstring_view b);

// The letter of the first matching drive in the given order, or 0.
char FindDeviceDrive(const std::vector<DriveFacts>& drives, std::wstring_view label);

}  // namespace castorel
