// The live line shortened to a width, and the smoothed rate and time left.

#include "cli/flash/progress_board.h"

#include <gtest/gtest.h>

#include "cli/flash/rate_estimate.h"

namespace castorel::cli {
namespace {

BoardRowParts Writing() {
  BoardRowParts parts;
  parts.device = "/dev/serial/by-id/usb-Atmel_SAM-BA-if00";
  parts.chipId = "0x270B0940";
  parts.state = "write";
  parts.percent = 27;
  parts.bytes = "55040/200003 bytes";
  parts.rate = "31.4 KB/s";
  parts.left = "5 s left";
  return parts;
}

// What each width keeps, in the order the parts give way.
TEST(FitBoardRow, PartsGiveWayInOrderAndTheLineNeverReachesTheMargin) {
  struct Case {
    std::size_t columns;
    bool left, rate, wholeName, bytes, chip, bar;
  };
  const Case cases[] = {
      {140, true, true, true, true, true, true},      {130, false, true, true, true, true, true},
      {119, false, false, true, true, true, true},    {100, false, false, false, true, true, true},
      {80, false, false, false, false, true, true},   {65, false, false, false, false, true, true},
      {50, false, false, false, false, false, true},  {40, false, false, false, false, false, false},
      {30, false, false, false, false, false, false},
  };
  const BoardRowParts parts = Writing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::optional<std::string> line = FitBoardRow(parts, c.columns);
    ASSERT_TRUE(line);
    EXPECT_LT(line->size(), c.columns) << *line;
    EXPECT_EQ(line->find("left") != std::string::npos, c.left) << *line;
    EXPECT_EQ(line->find("KB/s") != std::string::npos, c.rate) << *line;
    EXPECT_EQ(line->rfind(parts.device, 0) == 0, c.wholeName) << *line;
    EXPECT_EQ(line->find("bytes") != std::string::npos, c.bytes) << *line;
    EXPECT_EQ(line->find("0x270B0940") != std::string::npos, c.chip) << *line;
    EXPECT_EQ(line->find('[') != std::string::npos, c.bar) << *line;
    EXPECT_NE(line->find(" 27%"), std::string::npos) << *line;
    // A shortened name keeps its end, which tells ports apart.
    if (!c.wholeName) {
      EXPECT_EQ(line->rfind("..", 0), 0u) << *line;
    }
    EXPECT_NE(line->find("-if00"), std::string::npos) << *line;
  }
  EXPECT_FALSE(FitBoardRow(parts, 28));
  EXPECT_FALSE(FitBoardRow(parts, 0));
}

// Devices of --all with names of different lengths, at different stages: at every width the
// rows keep one layout, the names one width (shortened alike, ends kept), and the columns after
// them start at the same place.
TEST(FitBoardRows, SeveralDevicesLineUpAtEveryWidth) {
  std::vector<BoardRowParts> rows(4, Writing());
  rows[0].device = "/dev/ttyACM0";
  rows[1].device = "/dev/ttyACM10";
  rows[2].device = "/dev/serial/by-id/usb-Atmel_SAM-BA_0123456789-if00";
  rows[2].state = "reset unconfirmed";  // a verdict longer than every stage
  rows[2].rate.clear();
  rows[2].left.clear();
  rows[3].device = "/dev/serial/by-id/usb-Atmel_SAM-BA_9876543210-if00";
  rows[3].state = "connect";
  rows[3].percent = 0;
  for (std::size_t columns = 33; columns <= 160; ++columns) {
    SCOPED_TRACE(columns);
    const std::optional<std::vector<std::string>> lines = FitBoardRows(rows, columns);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), rows.size());
    // The percent is in every layout; with the state padded to the longest it lines up too.
    const std::size_t percent = (*lines)[0].find('%');
    const std::size_t bar = (*lines)[0].find('[');
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string& line = (*lines)[i];
      EXPECT_LT(line.size(), columns) << line;
      EXPECT_EQ(line.find('%'), percent) << line;
      EXPECT_EQ(line.find('['), bar) << line;
      const std::string& device = rows[i].device;
      const std::string name = line.substr(0, line.find("  "));
      if (name.rfind("..", 0) == 0) {
        EXPECT_EQ(device.substr(device.size() - (name.size() - 2)), name.substr(2)) << line;
      } else {
        EXPECT_EQ(name, device) << line;
      }
    }
    // Shortened names still tell the two long ones apart, whatever the width.
    EXPECT_NE((*lines)[2].substr(0, percent), (*lines)[3].substr(0, percent));
  }
  EXPECT_FALSE(FitBoardRows(rows, 32)) << "too narrow for the longest state: stage lines";
  EXPECT_FALSE(FitBoardRows({}, 80));
}

using Clock = RateEstimate::Clock;

// Chunks of 55040 bytes every 1.7 s, one of them late: the rate holds between reports and moves
// little when one chunk is slow, and the time left never rises while the rate holds.
TEST(RateEstimate, RateHoldsAndTimeLeftOnlyFalls) {
  RateEstimate estimate;
  const Clock::time_point start{};
  const std::uint32_t total = 440320;
  estimate.Progress(start, 0);
  EXPECT_FALSE(estimate.BytesPerSecond());
  double shown = 1e9;
  auto at = start;
  for (std::uint32_t chunk = 1; chunk <= 7; ++chunk) {
    at += std::chrono::milliseconds(chunk == 4 ? 2000 : 1700);
    estimate.Progress(at, chunk * 55040);
    const double rate = *estimate.BytesPerSecond();
    EXPECT_NEAR(rate, 55040 / 1.7, 55040 / 1.7 * 0.1) << chunk;
    for (int tick = 0; tick < 8; ++tick) {  // redraws between reports
      const auto now = at + std::chrono::milliseconds(200 * tick);
      EXPECT_EQ(*estimate.BytesPerSecond(), rate);
      const double left = *estimate.SecondsLeft(now, total);
      EXPECT_LE(left, shown) << "chunk " << chunk << " tick " << tick;
      shown = left;
    }
  }
  // A device that slows to a third: the time left may rise again.
  at += std::chrono::milliseconds(5100);
  estimate.Progress(at, 8 * 55040 - 1000);
  estimate.Progress(at + std::chrono::milliseconds(5100), 8 * 55040);
  RateEstimate slow;
  slow.Progress(start, 0);
  slow.Progress(start + std::chrono::seconds(1), 30000);
  const double before = *slow.SecondsLeft(start + std::chrono::seconds(1), 300000);
  slow.Progress(start + std::chrono::seconds(7), 40000);
  slow.Progress(start + std::chrono::seconds(13), 50000);
  EXPECT_GT(*slow.SecondsLeft(start + std::chrono::seconds(13), 300000), before);
}

}  // namespace
}  // namespace castorel::cli
