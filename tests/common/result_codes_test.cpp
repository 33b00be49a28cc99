#include "common/result_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace castorel {
namespace {

// An HRESULT no row names, so the result code alone chooses the text.
constexpr HResult kPlainFailure = static_cast<HResult>(0x80004005);

TEST(ResultCodes, EveryCodeHasItsOwnNameShortTextAndExplanation) {
  const std::string generic = ExplainResult(0x7777, kPlainFailure);
  std::set<std::int32_t> codes;
  std::set<std::string> names, shortTexts, explanations;
  for (const ResultCodeInfo& row : KnownResultCodes()) {
    SCOPED_TRACE(HexText(static_cast<std::uint32_t>(row.code)));
    EXPECT_TRUE(codes.insert(row.code).second) << "a code listed twice";
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(shortTexts.insert(row.shortText).second) << row.shortText;
    EXPECT_TRUE(explanations.insert(row.explanation).second) << row.explanation;
    // A clause to follow "Programming failed: result 0x..., ", and whole sentences after it.
    const std::string shortText = row.shortText, explanation = row.explanation;
    ASSERT_FALSE(shortText.empty());
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(shortText.front()))) << shortText;
    EXPECT_NE(shortText.back(), '.') << shortText;
    ASSERT_FALSE(explanation.empty());
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(explanation.front()))) << explanation;
    EXPECT_EQ(explanation.back(), '.') << explanation;
    EXPECT_EQ(explanation.find("0x"), std::string::npos) << "a known code needs no number: " << explanation;

    EXPECT_EQ(FindResultCode(row.code), &row);
    EXPECT_EQ(ShortResultText(row.code), shortText);
    EXPECT_EQ(ExplainResult(row.code, kPlainFailure), explanation);
    EXPECT_NE(explanation, generic);
  }
}

TEST(ResultCodes, TheGroupsKeepClearOfEachOther) {
  // The applet's status words are small and the device errors sit in 0xE0xx, away from the
  // run's fixed outcomes and its own 0xF1xx codes, so one number never means two things.
  for (const std::int32_t code : {AppletStatus::kUnknownCommand, AppletStatus::kStillLocked}) {
    EXPECT_GT(code, ProgrammingResult::kComError);
    EXPECT_LT(code, 0x100);
  }
  for (const std::int32_t code : {DeviceError::kTimeout, DeviceError::kPortBusy}) EXPECT_EQ(code & ~0xFF, 0xE000);
}

TEST(ExplainResult, UnknownCodesGetTheGenericSentenceWithTheCode) {
  for (const std::int32_t code :
       {1, 6, 0x10, 0x1C, 0xE000, 0xE0FF, 0xF100, 0xF1FF, static_cast<std::int32_t>(0x80000000)}) {
    SCOPED_TRACE(code);
    const std::string text = ExplainResult(code, kSOk);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<std::uint32_t>(code));
    EXPECT_NE(text.find(hex), std::string::npos) << text;
    EXPECT_NE(text.find("unexpected code"), std::string::npos) << text;
  }
}

TEST(ExplainResult, TheHResultRefinesComFailuresOnly) {
  constexpr auto kClassNotRegistered = static_cast<HResult>(0x80040154);
  const std::string notRegistered = ExplainResult(5, kClassNotRegistered);
  EXPECT_NE(notRegistered.find("not registered"), std::string::npos) << notRegistered;
  EXPECT_NE(notRegistered.find("Reinstall"), std::string::npos) << notRegistered;
  EXPECT_NE(notRegistered, ExplainResult(5, kPlainFailure));
  EXPECT_EQ(ExplainResult(-1, static_cast<HResult>(0x8007000E)), ExplainResult(5, static_cast<HResult>(0x8007000E)));
  // Other results keep their own text whatever HRESULT came last.
  EXPECT_EQ(ExplainResult(0xF003, kClassNotRegistered), ExplainResult(0xF003, kSOk));
  EXPECT_EQ(ExplainResult(DeviceError::kTimeout, kClassNotRegistered), ExplainResult(DeviceError::kTimeout, kSOk));
}

TEST(ExplainResult, ImageTooLargeNamesTheModelMismatch) {
  const std::string text = ExplainResult(0xF003, kSOk);
  EXPECT_NE(text.find("other model"), std::string::npos) << text;
  EXPECT_NE(text.find("Choose the model"), std::string::npos) << text;
}

}  // namespace
}  // namespace castorel
