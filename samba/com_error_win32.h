#pragma once
// The system's message table for COM error texts (Win32 builds only).

#include <optional>
#include <string>

#include "samba/com_error.h"

namespace castorel {

// FormatMessageW's text for hr, trailing line break included; nullopt when it has none.
std::optional<std::wstring> SystemMessageForHResult(HResult hr);

// ComErrorText with the system's messages.
std::wstring SystemComErrorText(HResult hr);

}  // namespace castorel
