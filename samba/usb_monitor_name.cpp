#include "samba/usb_monitor_name.h"

namespace castorel {
namespace {

constexpr std::wstring_view kUsbPrefix = L"\\usb";

// Only ASCII letters fold: the prefix has no other letters, so no locale can matter.
wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

bool StartsWithUsbPrefix(std::wstring_view name) {
  if (name.size() < kUsbPrefix.size()) return false;
  for (std::size_t i = 0; i < kUsbPrefix.size(); ++i) {
    if (FoldAscii(name[i]) != kUsbPrefix[i]) return false;
  }
  return true;
}

std::optional<std::wstring> FirstUsbMonitorName(char* const* table, int slots, const ScanNameConverter& toWide) {
  for (int i = 0; i < slots; ++i) {
    if (table[i] == nullptr) break;
    std::wstring name = toWide(table[i]);
    if (StartsWithUsbPrefix(name)) return name;
  }
  return std::nullopt;
}

}  // namespace castorel
