/*
 * Turns the system's raw-input devices into plain records that FindDeviceType can search, first
 * fetching the handles, then asking for each handle's information.
 */
#include "catalogue/device_identification_win32.h"

#include <windows.h>

namespace castorel {

std::vector<InputDeviceInfo> RawInputDeviceSource::Devices() const {
  UINT count = 0;
  // With a null buffer the call only stores the device count.
  if (::GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) == static_cast<UINT>(-1) || count == 0)
    return {};
  std::vector<RAWINPUTDEVICELIST> list(count);
  // A device plugged in since the count makes the buffer too small; the call then fails and the
  // result is empty.
  const UINT listed = ::GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST));
  if (listed == static_cast<UINT>(-1) || listed == 0) return {};
  list.resize(listed);

  std::vector<InputDeviceInfo> devices;
  for (const RAWINPUTDEVICELIST& entry : list) {
    RID_DEVICE_INFO info{};
    // The API requires cbSize to be set beforehand.
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    InputDeviceInfo device;
    if (::GetRawInputDeviceInfoW(entry.hDevice, RIDI_DEVICEINFO, &info, &size) != static_cast<UINT>(-1)) {
      device.readable = true;
      device.isHid = info.dwType == RIM_TYPEHID;
      if (device.isHid) {
        device.vendorId = info.hid.dwVendorId;
        device.productId = info.hid.dwProductId;
      }
    }
    devices.push_back(device);
  }
  return devices;
}

}  // namespace castorel
