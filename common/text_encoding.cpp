/*
 * Converts between UTF-8 and wide text for both 16-bit and 32-bit wchar_t. Decoding checks one
 * sequence at a time and either appends its code point or escapes a single byte; encoding walks
 * the wide units, joining surrogate pairs where wchar_t is 16 bits. Neither direction reports an
 * error: bad input is escaped or replaced instead.
 */
#include "common/text_encoding.h"

#include <cstdint>

namespace castorel {
namespace {

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

void AppendCodePoint(std::wstring& out, char32_t cp) {
  if (kWideIsUtf16 && cp > 0xFFFF) {
    // Splits the 20 bits left after the subtraction into two halves. U+1F600 leaves 0xF600, which
    // gives 0xD83D and 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(cp));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t SequenceAt(std::string_view s, std::size_t i, char32_t* cp) {
  // The step through uint8_t keeps bytes from 0x80 up from turning negative where char is signed.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t length;
  char32_t value;
  char32_t lowest;
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the following bytes without a bounds check of its own.
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past the Unicode range. E0 80 80 decodes to 0,
  // below the lowest value of 0x800 for three bytes, so it is refused.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
  std::wstring out;
  // No sequence yields more wide units than it has bytes, so this is enough for the whole result.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t length = SequenceAt(utf8, i, &cp);
    if (length == 0) {
      // ASCII bytes always decode, so a byte that lands here is at least 0x80; 0xFF becomes
      // 0xDCFF. Only this byte is skipped, so a valid sequence right after it is still found.
      out.push_back(static_cast<wchar_t>(0xDC00 + static_cast<std::uint8_t>(utf8[i])));
      ++i;
    } else {
      AppendCodePoint(out, cp);
      i += length;
    }
  }
  return out;
}

std::string Utf8FromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char32_t>(wide[i]);
    if (kWideIsUtf16 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char32_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Undoes the split: 0xD83D and 0xDE00 give 0x1F600. The extra increment skips the low
        // half.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (IsEscapedByte(static_cast<wchar_t>(cp))) {
      out.push_back(static_cast<char>(cp - 0xDC00));
    } else if (cp > 0x10FFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, cp);
    }
  }
  return out;
}

}  // namespace castorel
