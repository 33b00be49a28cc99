// What the procedure asks and tells its host beyond the program's messages: whether to stop, and
// that the reset was written. A stop ends the run with the interrupted code through its usual
// error path: it closes the device, sends no reset, and never leaves an applet call unanswered.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "samba/programming_errors.h"
#include "tests/samba/programming_rig.h"

namespace castorel::testing {
namespace {

std::size_t CountOf(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

TEST(ProgrammingStop, AStopEndsTheRunBeforeItsNextPieceOfWorkWithoutAReset) {
  struct Case {
    const char* when;
    std::function<bool(const Rig&)> stop;
    std::size_t chunksWritten;
  };
  const std::string firstChunk = WriteBlockEvent(0x1000, 0x00204000);
  const Case cases[] = {
      {"from the start", [](const Rig&) { return true; }, 0},
      {"while the applet is uploaded",
       [](const Rig& rig) { return CountOf(rig.events, WriteBlockEvent(256, kAppletAddress)) >= 1; }, 0},
      {"while the third applet call runs", [](const Rig& rig) { return CountOf(rig.events, GoEvent()) >= 3; }, 0},
      // The chunk on its way is programmed before the run stops.
      {"while the first chunk is sent", [&](const Rig& rig) { return CountOf(rig.events, firstChunk) >= 1; }, 1},
      {"after the first chunk", [](const Rig& rig) { return !rig.host.stepOffsets.empty(); }, 1},
      // Every page is in; the chip stays in its monitor all the same.
      {"after the last chunk", [](const Rig& rig) { return rig.host.stepOffsets.size() == 3; }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Rig rig;
    rig.SetImage(10000);  // several chunks of the rig's 4 KB buffer
    rig.host.stopWhen = [&] { return c.stop(rig); };
    const std::int32_t result = rig.Run();
    EXPECT_EQ(result, ProgrammingResult::kInterrupted);
    ASSERT_EQ(rig.host.done.size(), 1u);
    EXPECT_EQ(rig.host.done[0].first, ProgrammingResult::kInterrupted);
    EXPECT_EQ(rig.chip.CountOf({"WriteWord", kResetControl}), 0) << "no reset";
    EXPECT_TRUE(rig.host.resetNotices.empty());
    EXPECT_EQ(rig.chip.CountOf({"Close"}), 1);
    EXPECT_EQ(rig.host.stepOffsets.size(), c.chunksWritten);

    // Nothing was left half done: after the last Go come its reads, the status among them, and
    // then only the close.
    const auto lastGo = std::find(rig.events.rbegin(), rig.events.rend(), GoEvent());
    if (lastGo == rig.events.rend()) {
      EXPECT_EQ(rig.chip.CountOf({"WriteWord"}), 0) << "nothing changed on the device";
      continue;
    }
    const std::vector<std::string> after(lastGo.base(), rig.events.end());
    EXPECT_NE(std::find(after.begin(), after.end(), ReadWordEvent(kStatus)), after.end());
    for (const std::string& event : after) {
      EXPECT_TRUE(event.rfind("ReadWord", 0) == 0 || event.rfind("Step", 0) == 0 || event.rfind("Close", 0) == 0 ||
                  event == "Release" || event.rfind("Done", 0) == 0 || event == "CoUninitialize")
          << event;
    }
  }
}

// Asked once before the applet goes up, before each unlock, before each chunk and before the
// reset; a host that never stops changes nothing.
TEST(ProgrammingStop, IsAskedBetweenPiecesOfWorkOnly) {
  Rig rig;
  rig.SetImage(10000);
  std::vector<std::size_t> askedAt;
  rig.host.stopWhen = [&] {
    askedAt.push_back(rig.events.size());
    return false;
  };
  EXPECT_EQ(rig.Run(), ProgrammingResult::kSuccess);
  EXPECT_EQ(rig.host.stopQuestions, 1 + 16 + 3 + 1);
  EXPECT_EQ(rig.chip.CountOf({"WriteWord", kResetControl}), 1);
  EXPECT_TRUE(std::equal(rig.image.begin(), rig.image.end(), rig.chip.flash.begin()));
  // Never between a Go and the reads that wait for it.
  for (const std::size_t at : askedAt) {
    ASSERT_GT(at, 0u);
    EXPECT_NE(rig.events[at - 1], GoEvent());
    EXPECT_NE(rig.events[at - 1], ReadWordEvent(kCommand));
  }
}

TEST(ProgrammingResetNotice, CarriesTheResetWritesCodeAndComesBeforeTheClose) {
  struct Case {
    const char* name;
    std::int32_t resetCode;
  };
  for (const Case& c : {Case{"reset written", 0}, Case{"reset write failed", 0xE002}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.chip.faults.push_back({{"WriteWord", kResetControl}, kSOk, c.resetCode});
    EXPECT_EQ(rig.Run(), c.resetCode);
    ASSERT_EQ(rig.host.resetNotices, std::vector<std::int32_t>{c.resetCode});
    ASSERT_GE(rig.host.eventsAtResetNotice, 1u);
    EXPECT_EQ(rig.events[rig.host.eventsAtResetNotice - 1], WriteWordEvent(0xA500000D, kResetControl));
    EXPECT_EQ(rig.events[rig.host.eventsAtResetNotice].rfind("Close", 0), 0u);
  }
}

TEST(ProgrammingResetNotice, IsNotGivenWhenTheRunEndsBeforeTheReset) {
  Rig rig;
  rig.chip.applet.writeStatus[0] = 0x4;
  EXPECT_EQ(rig.Run(), 0x4);
  EXPECT_TRUE(rig.host.resetNotices.empty());
}

}  // namespace
}  // namespace castorel::testing
