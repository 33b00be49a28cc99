// The replay's device side: the host's bytes compared as one stream, however they are cut, the
// recorded replies given at their points, and the first difference kept with its context.
#include "sim/replay_session.h"

#include <gtest/gtest.h>

#include <string>

namespace castorel::sim {
namespace {

using recording::Direction;
using Clock = ReplaySession::Clock;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Host "V#" then "w400,4#", device answering each; times in microseconds.
recording::Recording Session(bool ended = true) {
  // The host's pieces join into the nine-byte stream V#w400,4#. The second command lies in two
  // pieces, so offsets 2 to 3 carry the time 2000 and offsets 4 to 8 the time 2100; the expected
  // differences below depend on this split.
  recording::Recording r;
  r.pieces = {{100, Direction::kToDevice, Bytes("V#")},
              {1100, Direction::kToHost, Bytes("v1.4\n\r")},
              {2000, Direction::kToDevice, Bytes("w4")},
              {2100, Direction::kToDevice, Bytes("00,4#")},
              {3100, Direction::kToHost, Bytes("ABCD")}};
  r.ended = ended;
  r.endMicros = 4000;
  return r;
}

// Takes replies at the same instant as it feeds each piece, so with realtime off, whatever that
// piece has unlocked is collected at once. The position stays in the replay, so a further call
// continues the same stream.
std::string FeedAll(ReplaySession& replay, const std::vector<std::string>& pieces) {
  std::string answers;
  for (const std::string& piece : pieces) {
    const Clock::time_point now = Clock::now();
    replay.Feed(Bytes(piece), now);
    const std::vector<std::uint8_t> out = replay.TakeDue(now);
    answers.append(out.begin(), out.end());
  }
  return answers;
}

TEST(ReplaySession, TheHostsBytesCountAsOneStreamHoweverCut) {
  const std::vector<std::vector<std::string>> cuttings = {
      {"V#", "w400,4#"}, {"V", "#w", "400,", "4#"}, {"V#w400,4#"}, {"V", "#", "w", "4", "0", "0", ",", "4", "#"}};
  for (const auto& cutting : cuttings) {
    ReplaySession replay(Session(), false);
    EXPECT_EQ(FeedAll(replay, cutting), "v1.4\n\rABCD");
    replay.Finish();
    // Finish() after a full match leaves the state at kPlaying; the match is told by the report's
    // outcome.
    EXPECT_EQ(replay.GetState(), ReplaySession::State::kPlaying);
    EXPECT_FALSE(replay.Difference());
    EXPECT_EQ(replay.Report()["outcome"], "same");
  }
}

TEST(ReplaySession, AReplyWaitsForTheHostBytesBeforeIt) {
  ReplaySession replay(Session(), false);
  EXPECT_EQ(FeedAll(replay, {"V"}), "");
  // Eight of the nine host bytes have now matched, so the first reply is out while the second
  // still waits for the closing #.
  EXPECT_EQ(FeedAll(replay, {"#", "w400,4"}), "v1.4\n\r");
  EXPECT_EQ(FeedAll(replay, {"#"}), "ABCD");
}

TEST(ReplaySession, TheFirstDifferenceEndsTheAnswersAndIsKeptWithItsContext) {
  // Offsets count host bytes from zero over the whole stream, and micros is the time of the
  // recorded piece holding that offset. With w401,4# bytes 0 to 4 match and offset 5 has 1 against
  // 0, inside the piece at 2100. Bytes beyond the recording belong to no piece, so their time is
  // endMicros, 4000.
  const struct {
    std::vector<std::string> host;
    bool ended;
    std::uint64_t offset;
    std::uint64_t micros;
    std::string before, expected, received, answered;
  } cases[] = {
      // Another byte in the second command.
      {{"V#", "w401,4#"}, true, 5, 2100, "V#w40", "0,4#", "1,4#", "v1.4\n\r"},
      // More than a complete recording holds.
      {{"V#w400,4#N#"}, true, 9, 4000, "V#w400,4#", "", "N#", "v1.4\n\rABCD"},
      // A first byte that differs: no context before, nothing answered.
      {{"N#"}, true, 0, 100, "", "V#w400,4#", "N#", ""},
  };
  for (const auto& c : cases) {
    ReplaySession replay(Session(c.ended), false);
    EXPECT_EQ(FeedAll(replay, c.host), c.answered);
    ASSERT_TRUE(replay.Difference());
    const ReplayDifference& d = *replay.Difference();
    EXPECT_EQ(d.offset, c.offset);
    EXPECT_EQ(d.micros, c.micros);
    EXPECT_EQ(std::string(d.before.begin(), d.before.end()), c.before);
    EXPECT_EQ(std::string(d.expected.begin(), d.expected.end()), c.expected);
    EXPECT_EQ(std::string(d.received.begin(), d.received.end()), c.received);
    EXPECT_EQ(FeedAll(replay, {"#"}), "") << "nothing is answered after a difference";
    EXPECT_EQ(replay.Report()["outcome"], "differs");
    EXPECT_NE(DifferenceText(d).find("host->device byte " + std::to_string(c.offset)), std::string::npos);
  }
}

TEST(ReplaySession, AHostThatStopsShortOfTheRecordingDiffersAtTheEnd) {
  ReplaySession replay(Session(), false);
  FeedAll(replay, {"V#w4"});
  // Four matching bytes are a valid beginning, so the shortfall shows only once Finish() says that
  // no more will come.
  EXPECT_FALSE(replay.Difference());
  replay.Finish();
  ASSERT_TRUE(replay.Difference());
  EXPECT_EQ(replay.Difference()->offset, 4u);
  EXPECT_EQ(replay.Difference()->received.size(), 0u);
}

TEST(ReplaySession, ARecordingCutShortEndsTheReplayThereWithoutADifference) {
  ReplaySession replay(Session(false), false);
  // The same surplus N# is a difference when the recording is complete; this one breaks off, so
  // the surplus is neither a mismatch nor answered.
  EXPECT_EQ(FeedAll(replay, {"V#w400,4#", "N#"}), "v1.4\n\rABCD");
  replay.Finish();
  EXPECT_EQ(replay.GetState(), ReplaySession::State::kCutShort);
  EXPECT_FALSE(replay.Difference());
  EXPECT_EQ(replay.Report()["outcome"], "cut_short");
}

TEST(ReplaySession, RealtimeGivesEachReplyAfterItsRecordedDelay) {
  ReplaySession replay(Session(), true);
  // Every later time is computed from this one instant, so nothing is slept and the microsecond
  // checks are exact.
  const Clock::time_point start = Clock::now();
  replay.Feed(Bytes("V#"), start);
  ASSERT_TRUE(replay.NextDue());
  // Recorded 1000 us after the host's piece.
  EXPECT_EQ(*replay.NextDue() - start, std::chrono::microseconds(1000));
  EXPECT_TRUE(replay.TakeDue(start + std::chrono::microseconds(999)).empty());
  EXPECT_EQ(replay.TakeDue(start + std::chrono::microseconds(1000)), Bytes("v1.4\n\r"));
  // A host that is slower or faster than recorded is never a difference.
  replay.Feed(Bytes("w400,4#"), start + std::chrono::seconds(3));
  // The delay runs from the arrival of the host piece before the reply: 3100 - 2100 = 1000 us,
  // added to the 3 s at which the bytes came.
  EXPECT_EQ(*replay.NextDue() - start, std::chrono::seconds(3) + std::chrono::microseconds(1000));
  EXPECT_EQ(replay.TakeDue(start + std::chrono::seconds(4)), Bytes("ABCD"));
  EXPECT_FALSE(replay.Difference());
}

}  // namespace
}  // namespace castorel::sim
