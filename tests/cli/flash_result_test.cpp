// What castorel flash prints around a run, from made-up outcomes: the lines before it, the
// result in each form the plan asks for, and the word after a signal.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli/flash/flash_record.h"
#include "cli/flash/flash_report.h"
#include "cli/flash/flash_result.h"
#include "common/result_codes.h"
#include "tests/cli/output_schema.h"

namespace castorel::cli {
namespace {

using testing::MatchesOutputSchema;

// The label serves as both parts of the target, so the device prints as one name. Only success
// counts as a reset that was seen; any other code means the reset was never sent. The chip ID,
// last HRESULT and open failure keep their defaults, for tests to fill in.
DeviceOutcome Outcome(std::string label, std::int32_t result) {
  DeviceOutcome outcome;
  outcome.target = {label, label};
  outcome.result = result;
  outcome.reset = result == ProgrammingResult::kSuccess ? ResetOutcome::kSeen : ResetOutcome::kNotSent;
  outcome.endedUtc = "2027-01-02T03:04:05Z";
  return outcome;
}

// The image is 5001 bytes long, the same number the tests pass to OneDeviceText and
// ClosingSentence when they build expected texts, so the two must change together.
FlashPlan PlanOf(std::vector<DeviceTarget> targets, bool single) {
  FlashPlan plan;
  plan.targets = std::move(targets);
  plan.single = single;
  plan.inputs.imagePath = "/prog/firmware/VI640_2_0_0.bin";
  plan.inputs.versionText = "2.0.0";
  plan.inputs.image.assign(5001, 0x5A);
  return plan;
}

TEST(FlashResultText, TheHeaderNamesTheImageAndEachDeviceAsOpened) {
  // The first device has equal name and path and prints once; the second differs, so its path
  // follows in parentheses.
  FlashPlan plan = PlanOf({{"/dev/ttyACM0", "/dev/ttyACM0"}, {"link", "/run/link"}}, false);
  EXPECT_EQ(PlanHeaderText(plan),
            "Image: /prog/firmware/VI640_2_0_0.bin (version 2.0.0)\n"
            "Image size: 5001 bytes\n"
            "Device: /dev/ttyACM0\n"
            "Device: link (/run/link)\n");
  plan.inputs.versionText.clear();
  // An rfind limited to position 0 is a prefix test: without a version the parentheses vanish too,
  // and the size line follows at once.
  EXPECT_EQ(PlanHeaderText(plan).rfind("Image: /prog/firmware/VI640_2_0_0.bin\nImage size:", 0), 0u);
}

TEST(FlashResultText, OneDeviceGetsItsOwnLinesAndFailuresGoToStderr) {
  DeviceOutcome done = Outcome("/dev/ttyACM0", ProgrammingResult::kSuccess);
  // A chip ID with leading zeros shows that the text is padded to eight digits.
  done.chipId = 0x00000940;
  const StreamTexts good = OneDeviceText(done, 5001);
  EXPECT_EQ(good.out,
            "Chip ID: 0x00000940\nResult: 0x0 (last HRESULT 0x00000000)\nFirmware written and device reset.\n");
  EXPECT_EQ(good.err, "");

  DeviceOutcome closed = Outcome("/dev/ttyACM0", ProgrammingResult::kComError);
  closed.lastHr = static_cast<HResult>(0x80004005);
  closed.openFailure = "No such file or directory";
  // The sentence and the advice come from the functions that produce them, so their wording may
  // change freely. What is pinned here is the order, the blank line before the advice, and that no
  // chip ID line appears when none was read.
  const std::string whole = "Result: 0x5 (last HRESULT 0x80004005)\n" + ClosingSentence(closed, 5001) +
                            "\nThe port did not open: No such file or directory.\n\n" + Explanation(closed) + "\n";
  const StreamTexts failed = OneDeviceText(closed, 5001);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, whole);

  // On a terminal of 40 columns only the stream that carries the text is wrapped, at spaces.
  const StreamTexts narrow = OneDeviceText(closed, 5001, {200, 40});
  EXPECT_EQ(narrow.out, "");
  EXPECT_NE(narrow.err, whole);
  std::string joined = narrow.err;
  std::size_t start = 0;
  // Measures each line up to its newline; a width of 40 allows at most 39 characters, so the last
  // column stays free.
  for (std::size_t end; (end = joined.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LT(end - start, 40u) << joined.substr(start, end - start);
  }
  std::string unwrapped = whole;
  // Wrapping may only swap a space for a newline. With every newline turned into a space on both
  // sides, a character lost, added or moved would still make the texts differ.
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  std::replace(unwrapped.begin(), unwrapped.end(), '\n', ' ');
  EXPECT_EQ(joined, unwrapped) << "only spaces became line breaks";
}

TEST(FlashResultText, TheResultTakesTheFormThePlanAsksFor) {
  const std::vector<DeviceOutcome> outcomes = {Outcome("a", ProgrammingResult::kSuccess),
                                               Outcome("b", DeviceError::kPortLost)};
  // Two targets with single off select the table form; the same plan is switched to JSON further
  // down, so both forms are checked on one result.
  FlashPlan several = PlanOf({outcomes[0].target, outcomes[1].target}, false);
  const FlashResult both = ResultOf(several, outcomes);
  ASSERT_EQ(both.records.size(), 2u);
  EXPECT_FALSE(AllSucceeded(both));
  const StreamTexts table = ResultText(several, both);
  EXPECT_EQ(table.out.rfind("\nDEVICE", 0), 0u) << "the summary table";
  // The newline before the name ties the match to the start of a row.
  EXPECT_NE(table.out.find("\nb "), std::string::npos) << "the failed device keeps its row: " << table.out;
  // The failed device's sentence and advice besides on stderr, the good one's not.
  const std::string failure = "\nb: " + ClosingSentence(outcomes[1], 5001) + "\n" + Explanation(outcomes[1]) + "\n";
  EXPECT_EQ(table.err, failure);
  // With a terminal of 30 columns the table's rows stay whole.
  const StreamTexts narrow = ResultText(several, both, {30, 30});
  EXPECT_EQ(narrow.out, table.out);
  // The sentences on stderr do wrap at this width, unlike the table.
  EXPECT_NE(narrow.err, table.err);

  several.json = true;
  const StreamTexts json = ResultText(several, both);
  EXPECT_TRUE(MatchesOutputSchema(json.out, "flash"));
  const nlohmann::json devices = nlohmann::json::parse(json.out);
  ASSERT_EQ(devices["devices"].size(), 2u);
  EXPECT_EQ(devices["devices"][1]["port"], "b");
  EXPECT_EQ(devices["devices"][1]["result"], "0x0000E002");
  EXPECT_EQ(devices["devices"][1]["result_name"], "port_lost");
  EXPECT_EQ(json.err, failure) << "stdout holds the JSON alone";

  // With single set, the result must read exactly as OneDeviceText gives it, with no table and no
  // device name in front.
  FlashPlan one = PlanOf({outcomes[0].target}, true);
  const FlashResult single = ResultOf(one, {outcomes[0]});
  EXPECT_TRUE(AllSucceeded(single));
  const StreamTexts good = ResultText(one, single);
  EXPECT_EQ(good.out, OneDeviceText(outcomes[0], 5001).out);
  EXPECT_EQ(good.err, "");
  one.json = true;
  // One --port: the same envelope, with one device.
  const StreamTexts goodJson = ResultText(one, single);
  EXPECT_EQ(goodJson.err, "");
  EXPECT_TRUE(MatchesOutputSchema(goodJson.out, "flash"));
  // The ordered variant keeps keys as they were written. Plain nlohmann::json sorts them, so its
  // first key would be "devices" and the check for "format" would fail.
  const nlohmann::ordered_json envelope = nlohmann::ordered_json::parse(goodJson.out);
  EXPECT_EQ(envelope.begin().key(), "format");
  ASSERT_EQ(envelope["devices"].size(), 1u);
  const nlohmann::ordered_json& record = envelope["devices"][0];
  EXPECT_EQ(record["port"], "a");
  EXPECT_EQ(record["image_file"], "/prog/firmware/VI640_2_0_0.bin");
  EXPECT_EQ(record["message"], "Firmware written and device reset.");
  // The key must be present and hold null: operator[] on a const object requires that the key
  // exists.
  EXPECT_TRUE(record["open_failure"].is_null());

  // The plan stays single but the outcome is now the failed one, so the whole text moves from
  // stdout to stderr.
  const FlashResult lost = ResultOf(one, {outcomes[1]});
  one.json = false;
  const StreamTexts bad = ResultText(one, lost);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, OneDeviceText(outcomes[1], 5001).err);
}

// Codes, HRESULTs and chip IDs as the hex texts people quote; -1 all eight digits.
TEST(FlashResultText, JsonCodesAreHexTextsWithTheirNames) {
  DeviceOutcome thread = Outcome("a", ProgrammingResult::kComInitFailed);
  thread.lastHr = static_cast<HResult>(0x8007000E);
  DeviceOutcome unread = Outcome("b", DeviceError::kOpenFailed);
  unread.openFailure = "No such file or directory";
  DeviceOutcome chip = Outcome("c", ProgrammingResult::kImageTooLarge);
  chip.chipId = 0x270B0940;
  FlashPlan plan = PlanOf({thread.target, unread.target, chip.target}, false);
  plan.json = true;
  const std::string text = ResultText(plan, ResultOf(plan, {thread, unread, chip})).out;
  EXPECT_TRUE(MatchesOutputSchema(text, "flash"));
  const nlohmann::json devices = nlohmann::json::parse(text)["devices"];
  // The result is -1, whose 32-bit two's complement pattern is all ones.
  EXPECT_EQ(devices[0]["result"], "0xFFFFFFFF");
  EXPECT_EQ(devices[0]["result_name"], "com_init_failed");
  EXPECT_EQ(devices[0]["last_hresult"], "0x8007000E");
  // No chip ID was set for this device, which gives null and not a zero ID.
  EXPECT_TRUE(devices[0]["chip_id"].is_null());
  EXPECT_EQ(devices[1]["open_failure"], "No such file or directory");
  EXPECT_EQ(devices[2]["chip_id"], "0x270B0940");
  EXPECT_EQ(devices[2]["result"], "0x0000F003");
  EXPECT_EQ(devices[2]["result_name"], "image_too_large");
}

TEST(FlashResultText, NoDeviceFoundIsAnEmptyDevicesList) {
  // Finding nothing still yields the full envelope on one line, so a reader of the JSON needs no
  // special case.
  EXPECT_EQ(NoDeviceText(true), "{\"format\":2,\"devices\":[]}\n");
  EXPECT_TRUE(MatchesOutputSchema(NoDeviceText(true), "flash"));
  EXPECT_EQ(NoDeviceText(false), "No SAM-BA boot monitor found.\n");
}

TEST(FlashResultText, ASignalIsExplainedOnlyWhenItCutARunShort) {
  FlashPlan plan = PlanOf({{"a", "a"}, {"b", "b"}}, false);
  FlashResult result =
      ResultOf(plan, {Outcome("a", ProgrammingResult::kSuccess), Outcome("b", DeviceError::kPortLost)});
  // A lost port is a failure but not an interruption, so the signal alone earns no notice.
  EXPECT_EQ(StopNotice("SIGINT", result), "");
  result.outcomes[0].restartWatchStopped = true;
  EXPECT_EQ(StopNotice("SIGINT", result),
            "castorel flash: stopped by SIGINT during the wait for the restart of a; the update was complete and its "
            "result stands, but the restart was not checked.\n");
  // The stopped restart watch does not count as interrupted; only the result code decides, and the
  // update of a was complete.
  EXPECT_FALSE(AnyInterrupted(result));
  // Now both conditions hold at once. The possibly half-written flash takes precedence, and the
  // notice no longer mentions the restart of a.
  result.outcomes[1].result = ProgrammingResult::kInterrupted;
  EXPECT_TRUE(AnyInterrupted(result));
  EXPECT_EQ(StopNotice("SIGINT", result),
            "castorel flash: stopped by SIGINT; the flash may be partly written. Run the same command again to "
            "complete it.\n");
}

}  // namespace
}  // namespace castorel::cli
