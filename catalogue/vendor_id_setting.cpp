/*
 * Settles which USB vendor ID counts as the maker's: ConfiguredVendorId walks the places in order
 * of precedence and lets ParseVendorId judge each text.
 */
#include "catalogue/vendor_id_setting.h"

#include <cwctype>
#include <utility>

#include "common/setting.h"

namespace castorel {

std::optional<std::uint16_t> ParseVendorId(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  if (text.compare(i, 2, L"0x") == 0 || text.compare(i, 2, L"0X") == 0) i += 2;
  size_t end = text.size();
  while (end > i && std::iswspace(text[end - 1])) --end;
  // Rejects blank text, a bare "0x" and more than four digits, leading zeros included, so "02FE3"
  // fails. Four hexadecimal digits cannot exceed 0xFFFF, which keeps the final narrowing lossless.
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

// Both places are read up front, even when the first one parses.
std::uint16_t ConfiguredVendorId(const PassedOverSetting& passedOver) {
  // A value that does not parse is passed over for the next place, then the default.
  const std::pair<const wchar_t*, std::optional<std::wstring>> places[] = {
      {L"CASTOREL_VENDOR_ID", SettingFromEnvironment(L"CASTOREL_VENDOR_ID")},
      {L"VendorId", StoredSetting(L"VendorId")}};
  for (const auto& [name, text] : places) {
    // An absent setting is not reported; only text that fails to parse is.
    if (!text) continue;
    if (const std::optional<std::uint16_t> id = ParseVendorId(*text)) return *id;
    if (passedOver) passedOver(name, *text);
  }
  return kDefaultVendorId;
}

}  // namespace castorel
