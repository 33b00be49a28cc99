#include "samba/com_error_win32.h"

#include <gtest/gtest.h>

namespace castorel {
namespace {

TEST(SystemComErrorText, KnownCodesGetTheSystemsMessage) {
  for (HResult hr : {kEPointer, kEInvalidArg, kEFail}) {
    SCOPED_TRACE(hr);
    const std::optional<std::wstring> raw = SystemMessageForHResult(hr);
    ASSERT_TRUE(raw.has_value());
    const std::wstring text = SystemComErrorText(hr);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), L'\n');
    EXPECT_NE(text.back(), L'\r');
    EXPECT_EQ(raw->substr(0, text.size()), text);
    EXPECT_EQ(text.find(L"Unknown error"), std::wstring::npos);
  }
}

TEST(SystemComErrorText, PrivateCodesFallBack) {
  EXPECT_FALSE(SystemMessageForHResult(static_cast<HResult>(0x80040205)).has_value());
  EXPECT_EQ(SystemComErrorText(static_cast<HResult>(0x80040205)), L"IDispatch error #5");
  EXPECT_EQ(SystemComErrorText(static_cast<HResult>(0x8004FE00)), L"IDispatch error #64512");
}

}  // namespace
}  // namespace castorel
