#pragma once
// Which entry of a boot-library scan the wizard takes: the first name that begins with
// "\usb" (letter case ignored). Portable, so the rule is tested natively.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace castorel {

// True when the first four characters are "\usb" in any letter case; shorter names never match.
// Looser than the port scan's IsUsbMonitorName ("\usb\" and a name after it): the wizard
// takes whatever the library lists under that prefix.
bool StartsWithUsbPrefix(std::wstring_view name);

// Converts one scan buffer (narrow text) to the program's text.
using ScanNameConverter = std::function<std::wstring(const char*)>;

// Examines a scan table of `slots` entries in order and returns the whole name of the first
// USB boot monitor. A null entry ends the list; nothing after it is looked at.
std::optional<std::wstring> FirstUsbMonitorName(char* const* table, int slots, const ScanNameConverter& toWide);

}  // namespace castorel
