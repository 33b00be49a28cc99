#include <gtest/gtest.h>

#include <string>

#include "common/text_encoding.h"

namespace castorel {
namespace {

TEST(TextEncoding, DecodesUtf8AndKeepsBadBytesForTheWayBack) {
  EXPECT_EQ(WideFromUtf8("VI640_\xc3\xa9\xe2\x82\xac"), L"VI640_\u00e9\u20ac");
  EXPECT_EQ(Utf8FromWide(L"\u00e9\u20ac"), "\xc3\xa9\xe2\x82\xac");
  const std::string samples[] = {
      "\xf0\x9d\x84\x9e",  // outside the basic plane: a surrogate pair on Windows
      "\xff\xfe",          // never valid
      "\xc0\xaf",          // overlong
      "\xed\xa0\x80",      // an encoded surrogate
      "\xe2\x82",          // cut short
      "a\x80z",            // stray continuation byte
  };
  for (const std::string& sample : samples) {
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(sample)), sample);
  }
  EXPECT_EQ(WideFromUtf8("a\xff"), std::wstring(L"a") + static_cast<wchar_t>(0xDCFF));
  EXPECT_EQ(WideFromUtf8("\xf0\x9d\x84\x9e").size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

}  // namespace
}  // namespace castorel
