/*
 * Checks the text ExplainResult gives for a result code paired with an HRESULT. Known codes must
 * each have a sentence of their own without a number, while unknown ones share a generic sentence
 * that shows the code in hexadecimal. The remaining tests cover when the HRESULT may change the
 * text, and the advice given for one particular code.
 */
#include "samba/result_explanation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "applet/applet_mailbox.h"
#include "samba/device_errors.h"
#include "samba/programming_errors.h"

namespace castorel {
namespace {

// Listed here from the code headers, not from the table, so a code the table forgets fails.
constexpr std::int32_t kEveryKnownResult[] = {
    0, -1, 2, 3, 4, 5, 0xF003,
    ProgrammingResult::kAppletBufferInvalid, ProgrammingResult::kAppletWroteNothing,
    ProgrammingResult::kAppletWroteTooMuch, ProgrammingResult::kOutOfMemory,
    ProgrammingResult::kDeviceNameUnconvertible, ProgrammingResult::kInternalFailure,
    ProgrammingResult::kAppletTooSlow,
    DeviceError::kTimeout, DeviceError::kPortLost, DeviceError::kOpenFailed,
    DeviceError::kBadHandle, DeviceError::kProtocol, DeviceError::kOutOfStep,
    DeviceError::kPortBusy, DeviceError::kSilentAtOpen,
    APPLET_STATUS_UNKNOWN_COMMAND, APPLET_STATUS_BAD_ARGUMENT, APPLET_STATUS_UNKNOWN_CHIP,
    APPLET_STATUS_NO_BUFFER, APPLET_STATUS_BAD_REGION, APPLET_STATUS_BEYOND_FLASH,
    APPLET_STATUS_LOCKED, APPLET_STATUS_PROGRAM_ERROR, APPLET_STATUS_TIMEOUT,
    APPLET_STATUS_VERIFY_FAILED, APPLET_STATUS_STILL_LOCKED,
};

// An HRESULT no row names, so the result code alone chooses the text.
constexpr HResult kPlainFailure = static_cast<HResult>(0x80004005);

TEST(ExplainResult, EveryKnownCodeHasItsOwnExplanation) {
  const std::string generic = ExplainResult(0x7777, kPlainFailure);
  std::map<std::string, std::int32_t> seen;
  for (const std::int32_t code : kEveryKnownResult) {
    SCOPED_TRACE(code);
    const std::string text = ExplainResult(code, kPlainFailure);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, generic);
    // Catches a known code that falls through to the generic sentence: that text carries the
    // code's own number, so it would differ from the sample for 0x7777 above.
    EXPECT_EQ(text.find("0x"), std::string::npos) << "a known code needs no number: " << text;
    // When the text is already present, emplace keeps the first entry, so the failure message can
    // name the earlier code. Listing one code twice would fail here as well.
    const auto [where, fresh] = seen.emplace(text, code);
    EXPECT_TRUE(fresh) << "same text as code " << where->second;
  }
}

TEST(ExplainResult, UnknownCodesGetTheGenericSentenceWithTheCode) {
  // Several values sit right beside known ones, such as 1 and 6 around the run from 2 to 5. The
  // last is negative as a signed number and must still print as 0x80000000.
  for (const std::int32_t code : {1, 6, 0x10, 0x1C, 0xE000, 0xE009, 0xF100, 0xF108,
                                  static_cast<std::int32_t>(0x80000000)}) {
    SCOPED_TRACE(code);
    const std::string text = ExplainResult(code, kSOk);
    char hex[16];
    // The expected form is upper-case and unpadded: 6 gives "0x6" and 0x1C gives "0x1C".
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
  // 0x8007000E is E_OUTOFMEMORY. Here the HRESULT decides the text, so -1 and 5 read alike,
  // although the first test requires them to differ under kPlainFailure.
  EXPECT_EQ(ExplainResult(-1, static_cast<HResult>(0x8007000E)),
            ExplainResult(5, static_cast<HResult>(0x8007000E)));
  // Other results keep their own text whatever HRESULT came last.
  EXPECT_EQ(ExplainResult(0xF003, kClassNotRegistered), ExplainResult(0xF003, kSOk));
  EXPECT_EQ(ExplainResult(DeviceError::kTimeout, kClassNotRegistered),
            ExplainResult(DeviceError::kTimeout, kSOk));
}

TEST(ExplainResult, ImageTooLargeNamesTheModelMismatch) {
  const std::string text = ExplainResult(0xF003, kSOk);
  // Only these two phrases are fixed, so the rest of the sentence can be reworded without breaking
  // the test.
  EXPECT_NE(text.find("other model"), std::string::npos) << text;
  EXPECT_NE(text.find("Choose the model"), std::string::npos) << text;
}

}  // namespace
}  // namespace castorel
