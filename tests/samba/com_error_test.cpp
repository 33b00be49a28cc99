/*
 * Checks how an HRESULT becomes text and how ComError carries one. ComErrorText takes an optional
 * lookup for system messages: when that yields text, the text is used without its final line
 * break, and otherwise the code's range decides between an IDispatch number and a plain hex form.
 * The lookup here is a small table, so the results do not depend on the system's own messages.
 */
#include "samba/com_error.h"

#include <gtest/gtest.h>

#include <map>

namespace castorel {
namespace {

TEST(ComErrorText, WithoutAMessageTableFallsBackByRange) {
  struct Case {
    std::uint32_t hr;
    const wchar_t* text;
  };
  // The IDispatch number is the code minus 0x80040200: 0x80040205 gives 5, and 0x8004FFFF gives
  // 0xFFFF - 0x200 = 65023. The hex form has no leading zeros, as 0x0 shows.
  const Case cases[] = {
      {0x80040200, L"Unknown error 0x80040200"},  // just below the IDispatch range
      {0x80040201, L"IDispatch error #1"},       {0x80040205, L"IDispatch error #5"},
      {0x8004FFFF, L"IDispatch error #65023"},   {0x80050000, L"Unknown error 0x80050000"},  // just above it
      {0x80004003, L"Unknown error 0x80004003"}, {0x8007001F, L"Unknown error 0x8007001F"},
      {0x00000000, L"Unknown error 0x0"},        {0x00000001, L"Unknown error 0x1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hr);
    EXPECT_EQ(ComErrorText(static_cast<HResult>(c.hr)), c.text);
  }
}

TEST(ComErrorText, UsesTheSystemMessageWithoutItsLineBreak) {
  const std::map<HResult, std::wstring> table = {
      {kEPointer, L"Invalid pointer\r\n"},
      {kEFail, L"Unspecified error"},
      {static_cast<HResult>(0x80040202), L"Private message\r\n"},
      {kEInvalidArg, L"Two lines\r\nof text\r\n"},
      {kENotImpl, L""},
  };
  const SystemMessageLookup lookup = [&](HResult hr) -> std::optional<std::wstring> {
    const auto it = table.find(hr);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(ComErrorText(kEPointer, lookup), L"Invalid pointer");
  EXPECT_EQ(ComErrorText(kEFail, lookup), L"Unspecified error");
  EXPECT_EQ(ComErrorText(static_cast<HResult>(0x80040202), lookup), L"Private message");
  // Just the break at the very end goes; the one between the two lines stays.
  EXPECT_EQ(ComErrorText(kEInvalidArg, lookup), L"Two lines\r\nof text");
  // No text, or none at all, falls back as without a table.
  EXPECT_EQ(ComErrorText(kENotImpl, lookup), L"Unknown error 0x80004001");
  EXPECT_EQ(ComErrorText(static_cast<HResult>(0x80040203), lookup), L"IDispatch error #3");
}

TEST(ComError, CarriesItsHresult) {
  try {
    throw ComError(kEPointer);
  } catch (const std::exception& error) {
    // Caught as std::exception and cast back, which proves both the base class and that the thrown
    // object kept its type.
    const auto* comError = dynamic_cast<const ComError*>(&error);
    ASSERT_NE(comError, nullptr);
    EXPECT_EQ(comError->Hr(), kEPointer);
    EXPECT_STREQ(error.what(), "COM error 0x80004003");
  }
}

}  // namespace
}  // namespace castorel
