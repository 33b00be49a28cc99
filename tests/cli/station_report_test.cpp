// Station mode's line per device, its tally and its summary.

#include "cli/flash/station_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/result_codes.h"
#include "samba/programming_procedure.h"
#include "tests/cli/output_schema.h"

namespace castorel::cli {
namespace {

// Checks the texts station mode gives for finished devices: a line for each one, the running
// tally, and the closing summary as text and JSON. Outcome builds a device result whose reset
// follows from the code, kSeen for 0 and kNotSent otherwise; the tests adjust it, then format it
// directly or count it into a StationTally first.
DeviceOutcome Outcome(std::int32_t result) {
  DeviceOutcome outcome;
  outcome.target = {"/dev/ttyACM0", "/dev/ttyACM0"};
  outcome.result = result;
  outcome.reset = result == 0 ? ResetOutcome::kSeen : ResetOutcome::kNotSent;
  outcome.chipId = 0x270B0940;
  outcome.duration = std::chrono::milliseconds(4250);
  return outcome;
}

TEST(StationReport, OneLinePerDevice) {
  UpdateRecord record;
  record.time = "2027-01-02T17:05:00Z";
  record.imageFile = "/srv/nuvra/firmware/VI640_3_1_2.bin";
  DeviceOutcome good = Outcome(ProgrammingResult::kSuccess);
  good.restart.state = RestartState::kConfirmed;
  // The image shows by file name without its folders, and 4250 ms is expected as 4.2s, not 4.3s.
  EXPECT_EQ(StationDeviceLine(good, record),
            "2027-01-02T17:05:00Z  /dev/ttyACM0  0x270B0940  VI640_3_1_2.bin  done  restart confirmed  4.2s\n");
  DeviceOutcome stopped = Outcome(ProgrammingResult::kInterrupted);
  // A missing chip ID must leave a "-" in its column, so the later fields keep their places.
  stopped.chipId.reset();
  EXPECT_EQ(StationDeviceLine(stopped, record),
            "2027-01-02T17:05:00Z  /dev/ttyACM0  -  VI640_3_1_2.bin  interrupted  restart not checked  4.2s\n");
  EXPECT_EQ(StationVerdict(Outcome(ProgrammingResult::kImageTooLarge)), "failed 0xF003");
}

TEST(StationReport, TheTallyCountsEachKindOfEnd) {
  StationTally tally;
  EXPECT_TRUE(tally.AllWell()) << "a stop with nothing done is no failure";
  tally.Count(Outcome(ProgrammingResult::kSuccess));
  tally.Count(Outcome(ProgrammingResult::kSuccess));
  EXPECT_TRUE(tally.AllWell());
  tally.Count(Outcome(ProgrammingResult::kImageTooLarge));
  tally.Count(Outcome(ProgrammingResult::kInterrupted));
  // These two are set directly, not through Count, and do not enter Finished(): 2 done, 1 failed
  // and 1 interrupted make 4.
  tally.inProgress = 2;
  tally.waiting = 3;
  EXPECT_FALSE(tally.AllWell());
  EXPECT_EQ(tally.Finished(), 4u);
  // The running tally puts the interrupted device under failed, 1 + 1 = 2, while the summary below
  // lists the two apart.
  EXPECT_EQ(StationTallyText(tally), "Station: 2 done, 2 failed, 2 in progress, 3 waiting to be unplugged");
  EXPECT_EQ(StationSummaryText(tally, "SIGTERM", std::chrono::seconds(75)),
            "\nStation stopped by SIGTERM after 75.0s: 4 devices, 2 done, 1 failed, 1 interrupted.\n"
            "An interrupted device may be partly written: put it into update mode again to complete its update.\n");

  const std::string json =
      StationSummaryJson(tally, "SIGINT", "2027-01-02T17:05:00Z", "2027-01-02T17:06:15Z", std::chrono::seconds(75));
  EXPECT_TRUE(testing::MatchesOutputSchema(json, "station"));
  const nlohmann::json summary = nlohmann::json::parse(json);
  EXPECT_EQ(summary.begin().key(), "format");
  EXPECT_EQ(summary["summary"]["devices"], 4);
  EXPECT_EQ(summary["summary"]["interrupted"], 1);
  // A summary with only its device count is refused, so the other fields are required.
  EXPECT_FALSE(testing::MatchesOutputSchema(R"({"format": 2, "summary": {"devices": 1}})", "station"));
  EXPECT_FALSE(testing::MatchesOutputSchema(R"({"format": 2, "devices": []})", "station")) << "one device a line";
}

}  // namespace
}  // namespace castorel::cli
