// GetNuvraDrives.dll: tells the updater under which letter the device's USB drive is mounted.
#include "drivelib/drive_label_setting.h"
#include "drivelib/drive_match.h"

#include <windows.h>

#include <vector>

namespace castorel {
namespace {

// Keeps Windows from asking for a disk in an empty drive while the drives are probed.
class QuietDriveErrors {
 public:
  QuietDriveErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &m_previous); }
  ~QuietDriveErrors() { SetThreadErrorMode(m_previous, nullptr); }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  DWORD m_previous = 0;
};

std::vector<DriveFacts> ProbeDrives() {
  QuietDriveErrors quiet;
  std::vector<DriveFacts> drives;
  const DWORD mounted = GetLogicalDrives();
  for (int index = 0; index < 26; ++index) {
    if ((mounted & (1u << index)) == 0) continue;
    DriveFacts drive;
    drive.letter = static_cast<char>('A' + index);
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + index), L':', L'\\', 0};
    drive.removable = GetDriveTypeW(root) == DRIVE_REMOVABLE;
    if (drive.removable) {
      // Drive types and labels may be cached after the stick is pulled; the root is not.
      drive.present = GetFileAttributesW(root) != INVALID_FILE_ATTRIBUTES;
    }
    if (drive.present) {
      wchar_t label[MAX_PATH + 1] = {};
      if (GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) {
        drive.label = label;
      }
    }
    drives.push_back(std::move(drive));
  }
  return drives;
}

}  // namespace
}  // namespace castorel

// The drive letter in the low 8 bits, or 0 when the device's drive is not there.
extern "C" int GetNuvraDriveLetter() {
  try {
    return static_cast<unsigned char>(castorel::FindDeviceDrive(castorel::ProbeDrives(), castorel::DeviceDriveLabel()));
  } catch (...) {
    return 0;  // nothing may escape into the caller
  }
}
