/*
 * Checks the text given for a COM error code: the system's own message less its line break or,
 * where the system has none, a fallback built from the number itself.
 */
#include "samba/com_error_win32.h"

#include <gtest/gtest.h>

namespace castorel {
namespace {

TEST(SystemComErrorText, KnownCodesGetTheSystemsMessageWithoutItsLineBreak) {
  // Codes with a message both on Windows and under Wine (Wine has none for E_POINTER).
  for (HResult hr : {kEFail, kEInvalidArg, kENotImpl, kEOutOfMemory}) {
    SCOPED_TRACE(hr);
    const std::optional<std::wstring> raw = SystemMessageForHResult(hr);
    ASSERT_TRUE(raw.has_value());
    // Asserted, not just expected, because size() - 2 below relies on these two characters.
    ASSERT_TRUE(raw->ends_with(L"\r\n"));
    EXPECT_EQ(SystemComErrorText(hr), raw->substr(0, raw->size() - 2));
  }
}

TEST(SystemComErrorText, EPointerHasTheSystemsTextWhereThereIsOne) {
  const std::wstring text = SystemComErrorText(kEPointer);
  if (const std::optional<std::wstring> raw = SystemMessageForHResult(kEPointer)) {
    EXPECT_EQ(text + L"\r\n", *raw);
  } else {
    EXPECT_EQ(text, L"Unknown error 0x80004003");
  }
}

TEST(SystemComErrorText, PrivateCodesFallBack) {
  EXPECT_FALSE(SystemMessageForHResult(static_cast<HResult>(0x80040205)).has_value());
  // The number is the offset from 0x80040200: 0x80040205 gives 5, and 0x8004FE00 gives 0xFC00,
  // which is 64512.
  EXPECT_EQ(SystemComErrorText(static_cast<HResult>(0x80040205)), L"IDispatch error #5");
  EXPECT_EQ(SystemComErrorText(static_cast<HResult>(0x8004FE00)), L"IDispatch error #64512");
}

}  // namespace
}  // namespace castorel
