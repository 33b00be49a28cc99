#pragma once
// The system's message table: the text Windows has for an error code or an HRESULT.

#include <windows.h>

#include <optional>
#include <string>

namespace castorel {

// FormatMessageW's text for `code` as it gives it, trailing line break included; nullopt when
// the system has none.
std::optional<std::wstring> SystemMessage(DWORD code);

// That text in UTF-8 without its trailing line break and full stop, to follow a colon in one
// line; "system error N" when the system has none.
std::string SystemErrorText(DWORD code);

}  // namespace castorel
