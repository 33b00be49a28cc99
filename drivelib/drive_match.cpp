/*
 * Picks the drive purely from facts gathered by the caller and makes no system calls.
 */
#include "drivelib/drive_match.h"

namespace castorel {
namespace {

// Letters outside ASCII pass unchanged, so their upper and lower case forms count as different.
wchar_t FoldAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

}  // namespace

bool SameVolumeLabel(std::wstring_view a, std::wstring_view b) {
  // Equal sizes also let the loop index both views with one counter.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

char FindDeviceDrive(const std::vector<DriveFacts>& drives, std::wstring_view label) {
  if (label.empty()) return 0;  // an unlabelled stick is never taken for the device
  for (const DriveFacts& drive : drives) {
    if (drive.removable && drive.present && SameVolumeLabel(drive.label, label)) {
      return drive.letter;
    }
  }
  return 0;
}

}  // namespace castorel
