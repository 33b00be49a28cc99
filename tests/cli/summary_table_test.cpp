// The summary table after a run on several devices: every cell whole, whatever its length, and
// the columns lined up under the header.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/flash/flash_report.h"
#include "common/result_codes.h"

namespace castorel::cli {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

DeviceOutcome Outcome(std::string label, std::optional<std::uint32_t> chipId, std::int32_t result, double seconds) {
  DeviceOutcome outcome;
  outcome.target.label = std::move(label);
  outcome.chipId = chipId;
  outcome.result = result;
  outcome.duration = std::chrono::duration<double>(seconds);
  return outcome;
}

TEST(SummaryTable, ALongDeviceLabelKeepsItsWholeRow) {
  // Longer than any line buffer a row could have been printed into.
  const std::string longLabel = "/dev/serial/by-path/" + std::string(700, 'p') + "-usb-0:1.4:1.0";
  const std::vector<DeviceOutcome> outcomes = {
      Outcome(longLabel, 0x270B0940, ProgrammingResult::kSuccess, 12.34),
      Outcome("/dev/ttyACM1", std::nullopt, ProgrammingResult::kComError, 0.5),
  };
  const std::string explanation(300, 'e');
  const std::vector<std::string> lines =
      Lines(SummaryTable(outcomes, {explanation, "the port did not open:\nno such file"}));
  ASSERT_EQ(lines.size(), 3u);

  EXPECT_EQ(lines[1].rfind(longLabel + "  0x270B0940  done", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("   12.3s  " + explanation), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].size() - explanation.size()), explanation) << "the explanation ends the row";
  EXPECT_NE(lines[2].find("  -           failed "), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("0.5s  the port did not open: no such file"), std::string::npos) << lines[2];

  // Every column starts where its heading does.
  for (const char* heading : {"CHIP ID", "RESULT", "EXPLANATION"}) {
    const std::size_t column = lines[0].find(heading);
    ASSERT_NE(column, std::string::npos) << heading;
    for (std::size_t row = 1; row < lines.size(); ++row) {
      EXPECT_EQ(lines[row][column - 1], ' ') << heading << " in row " << row;
      EXPECT_NE(lines[row][column], ' ') << heading << " in row " << row;
    }
  }
}

}  // namespace
}  // namespace castorel::cli
