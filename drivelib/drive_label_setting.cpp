/*
 * Resolves the label on each call without caching it, with the built-in default as last resort.
 */
#include "drivelib/drive_label_setting.h"

#include "common/setting.h"
#include "drivelib/drive_match.h"

namespace castorel {

std::wstring DeviceDriveLabel() {
  return LookUpSetting(L"CASTOREL_DRIVE_LABEL", L"DriveLabel").value_or(std::wstring(kDefaultDeviceDriveLabel));
}

}  // namespace castorel
