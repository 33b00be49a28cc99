#pragma once
// The maker's USB vendor ID as the program's device identification and the command-line tool's
// restart check both take it: one reader for both systems.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace castorel {

// Used when no setting overrides it.
constexpr std::uint16_t kDefaultVendorId = 0x2FE3;

// A vendor ID setting: hexadecimal with or without "0x", at most 0xFFFF; nothing otherwise.
std::optional<std::uint16_t> ParseVendorId(const std::wstring& text);

// The vendor ID setting: the environment variable CASTOREL_VENDOR_ID, else the stored value
// VendorId (on Windows REG_DWORD, or REG_SZ in hexadecimal, under HKCU\Software\Velkora\Castorel),
// else kDefaultVendorId. A value that does not parse is passed over in silence, unless
// `passedOver` is given: it is then told the setting's name and text (the program tells no one).
using PassedOverSetting = std::function<void(const std::wstring& name, const std::wstring& text)>;
std::uint16_t ConfiguredVendorId(const PassedOverSetting& passedOver = nullptr);

}  // namespace castorel
