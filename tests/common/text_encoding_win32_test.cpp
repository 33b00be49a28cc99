#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "common/system_error_text_win32.h"
#include "common/text_encoding_win32.h"

namespace castorel {
namespace {

TEST(ThreadAnsiText, ConvertsBothWaysAndTakesTextTheCodePageLacks) {
  EXPECT_EQ(WideFromThreadAnsi("\\\\.\\COM9"), std::optional<std::wstring>(L"\\\\.\\COM9"));
  EXPECT_EQ(ThreadAnsiFromWide(L"VI640 bench"), std::optional<std::string>("VI640 bench"));
  EXPECT_EQ(WideFromThreadAnsi(""), std::optional<std::wstring>(L""));
  EXPECT_EQ(ThreadAnsiFromWide(L""), std::optional<std::string>(""));
  // No code page but UTF-8 holds all three; the others put their default character in.
  const std::optional<std::string> foreign = ThreadAnsiFromWide(L"\u4e2d\u0416\u2603");
  ASSERT_TRUE(foreign.has_value());
  EXPECT_FALSE(foreign->empty());
  // A view's own length counts, not a terminator past it.
  EXPECT_EQ(WideFromThreadAnsi(std::string_view("COM12", 4)), std::optional<std::wstring>(L"COM1"));
}

TEST(SystemErrorText, GivesTheSystemsLineOrTheNumber) {
  const std::string missing = SystemErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(missing.empty());
  EXPECT_NE(missing.back(), '\n');
  EXPECT_NE(missing.back(), '.');
  EXPECT_NE(missing, "system error 2");
  const std::optional<std::wstring> raw = SystemMessage(ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->back(), L'\n');
  // Codes with the customer bit set are never the system's.
  EXPECT_EQ(SystemMessage(0x20000001), std::nullopt);
  EXPECT_EQ(SystemErrorText(0x20000001), "system error 536870913");
}

}  // namespace
}  // namespace castorel
