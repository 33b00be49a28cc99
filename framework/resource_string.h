#pragma once
// Strings from the module's string table. A missing string gives the fallback text
// (empty unless one is given), never an error.

#include <windows.h>

#include <string>
#include <string_view>

std::wstring LoadResString(UINT id, std::wstring_view fallback = {});

// Text up to the first line feed (the message-pane part of a command prompt).
std::wstring FirstLine(const std::wstring& text);

// n-th line-feed separated field of a text (0-based), empty past the end.
std::wstring NthField(const std::wstring& text, int index);
