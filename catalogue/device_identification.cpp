/*
 * Picks the device model out of a list of HID devices and parses the vendor ID setting used for
 * that match. Both functions work on their arguments alone and report "nothing found" or "not
 * valid" as an empty optional.
 */
#include "catalogue/device_identification.h"

#include <cwctype>

namespace castorel {

std::optional<DeviceType> FindDeviceType(const std::vector<InputDeviceInfo>& devices, std::uint32_t vendorId) {
  for (const InputDeviceInfo& device : devices) {
    // The ids are meaningful only for a readable HID device, so those flags are tested first.
    if (!device.readable || !device.isHid || device.vendorId != vendorId) continue;
    if (device.productId == static_cast<std::uint32_t>(kDeviceVI640) ||
        device.productId == static_cast<std::uint32_t>(kDeviceVI680))
      return static_cast<DeviceType>(device.productId);
  }
  return std::nullopt;
}

std::optional<std::uint16_t> ParseVendorId(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  // At the end of the text i equals size(), which compare still accepts; a larger position would
  // throw.
  if (text.compare(i, 2, L"0x") == 0 || text.compare(i, 2, L"0X") == 0) i += 2;
  size_t end = text.size();
  while (end > i && std::iswspace(text[end - 1])) --end;
  // Rejects empty text and a lone "0x". Leading zeros count as digits, so "002FE3" is refused as
  // too long. Four digits at most keep the value within 16 bits for the final cast.
  if (i == end || end - i > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (; i < end; ++i) {
    const wchar_t c = text[i];
    int digit;
    if (c >= L'0' && c <= L'9')
      digit = c - L'0';
    else if (c >= L'a' && c <= L'f')
      digit = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F')
      digit = c - L'A' + 10;
    else
      return std::nullopt;
    // For "2FE3" the value runs 2, 47, 766, 12259, which is 0x2FE3.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace castorel
