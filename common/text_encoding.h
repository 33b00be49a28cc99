#pragma once
// UTF-8 <-> wide text. File names on Linux are bytes and need not be valid UTF-8: each byte
// that does not decode becomes the code unit 0xDC00 + byte, and encoding turns it back into
// that byte, so a name survives the round trip unchanged.

#include <string>
#include <string_view>

namespace castorel {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

// True for the code units that stand for undecodable bytes.
constexpr bool IsEscapedByte(wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

}  // namespace castorel
