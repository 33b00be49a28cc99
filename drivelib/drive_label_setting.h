#pragma once
#include <string>

namespace castorel {

// The volume label of the device's drive: the environment variable
// CASTOREL_DRIVE_LABEL, else the value DriveLabel under
// HKEY_CURRENT_USER\Software\Velkora\Castorel, else kDefaultDeviceDriveLabel.
std::wstring DeviceDriveLabel();

}  // namespace castorel
