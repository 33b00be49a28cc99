#pragma once
// JSON string literals from the program's wide text.

#include <string>
#include <string_view>

// A quoted, escaped JSON string in UTF-8. Bytes of a file name that were not valid UTF-8
// become U+FFFD, so the output stays valid JSON.
std::string JsonString(std::wstring_view text);
