#include "catalogue/vendor_id_setting.h"

#include <cwctype>

#include "common/setting.h"

namespace castorel {

std::optional<std::uint16_t> ParseVendorId(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  if (text.compare(i, 2, L"0x") == 0 || text.compare(i, 2, L"0X") == 0) i += 2;
  size_t end = text.size();
  while (end > i && std::iswspace(text[end - 1])) --end;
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
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

std::uint16_t ConfiguredVendorId() {
  // A value that does not parse is passed over for the next place, then the default.
  for (const std::optional<std::wstring>& text :
       {SettingFromEnvironment(L"CASTOREL_VENDOR_ID"), StoredSetting(L"VendorId")}) {
    if (!text) continue;
    if (const std::optional<std::uint16_t> id = ParseVendorId(*text)) return *id;
  }
  return kDefaultVendorId;
}

}  // namespace castorel
