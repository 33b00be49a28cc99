#pragma once
// Wide <-> narrow text in the calling thread's ANSI code page, for the interfaces that carry
// such text (the boot library's port and device names). No flags: characters the code page
// lacks become its default character rather than a failure.

#include <optional>
#include <string>
#include <string_view>

namespace castorel {

// nullopt when the system cannot convert the text; empty text converts to empty text.
std::optional<std::wstring> WideFromThreadAnsi(std::string_view text);
std::optional<std::string> ThreadAnsiFromWide(std::wstring_view text);

}  // namespace castorel
