// The gate that stops a run on request, driving the real procedure against the in-memory chip:
// the run ends with the interrupted code through its usual error path, closes the device, sends
// no reset, and never leaves an applet call unanswered.

#include "cli/stop_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "samba/programming_errors.h"
#include "tests/samba/programming_rig.h"

namespace castorel::cli {
namespace {

using namespace castorel::testing;

class GatedPlatform final : public ProgrammingPlatform {
 public:
  GatedPlatform(ProgrammingPlatform& inner, std::function<bool()> stop) : m_inner(inner), m_stop(std::move(stop)) {}
  HResult InitializeCom() override { return m_inner.InitializeCom(); }
  void UninitializeCom() override { m_inner.UninitializeCom(); }
  std::unique_ptr<BootLibrary> CreateBootLibrary() override {
    return std::make_unique<StopGate>(m_inner.CreateBootLibrary(), m_stop);
  }
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override { return m_inner.ReadAppletFile(); }

 private:
  ProgrammingPlatform& m_inner;
  std::function<bool()> m_stop;
};

std::size_t CountOf(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

TEST(StopGate, AStopEndsTheRunBeforeItsNextCallWithoutAReset) {
  struct Case {
    const char* when;
    std::function<bool(const Rig&)> stop;
    std::size_t chunksWritten;
  };
  const std::string firstChunk = WriteBlockEvent(0x1000, 0x00204000);
  const Case cases[] = {
      {"before the chip ID is read", [](const Rig&) { return true; }, 0},
      {"while the applet is uploaded",
       [](const Rig& rig) { return CountOf(rig.events, WriteBlockEvent(256, kAppletAddress)) >= 1; }, 0},
      {"while the third applet call runs", [](const Rig& rig) { return CountOf(rig.events, GoEvent()) >= 3; }, 0},
      // The chunk on its way is programmed before the run stops.
      {"while the first chunk is sent", [&](const Rig& rig) { return CountOf(rig.events, firstChunk) >= 1; }, 1},
      {"after the first chunk", [](const Rig& rig) { return !rig.host.stepOffsets.empty(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Rig rig;
    rig.SetImage(10000);  // several chunks of the rig's 4 KB buffer
    GatedPlatform platform(rig.platform, [&] { return c.stop(rig); });
    const std::int32_t result = RunProgramming(platform, rig.host);
    EXPECT_EQ(result, ProgrammingResult::kInterrupted);
    ASSERT_EQ(rig.host.done.size(), 1u);
    EXPECT_EQ(rig.host.done[0].first, ProgrammingResult::kInterrupted);
    EXPECT_EQ(rig.chip.CountOf({"WriteWord", kResetControl}), 0) << "no reset";
    EXPECT_EQ(rig.chip.CountOf({"Close"}), 1);
    EXPECT_EQ(rig.host.stepOffsets.size(), c.chunksWritten);

    // Nothing was left half done: after the last Go come its reads, the status among them, and
    // then only the close.
    const auto lastGo = std::find(rig.events.rbegin(), rig.events.rend(), GoEvent());
    if (lastGo == rig.events.rend()) continue;
    const std::vector<std::string> after(lastGo.base(), rig.events.end());
    EXPECT_NE(std::find(after.begin(), after.end(), ReadWordEvent(kStatus)), after.end());
    for (const std::string& event : after) {
      EXPECT_TRUE(event.rfind("ReadWord", 0) == 0 || event.rfind("Step", 0) == 0 || event.rfind("Close", 0) == 0 ||
                  event == "Release" || event.rfind("Done", 0) == 0 || event == "CoUninitialize")
          << event;
    }
  }
}

// Without a stop the gate changes nothing: the whole image goes in and the chip is reset.
TEST(StopGate, WithoutAStopTheRunIsUnchanged) {
  Rig rig;
  GatedPlatform platform(rig.platform, [] { return false; });
  EXPECT_EQ(RunProgramming(platform, rig.host), ProgrammingResult::kSuccess);
  EXPECT_EQ(rig.chip.CountOf({"WriteWord", kResetControl}), 1);
  EXPECT_TRUE(std::equal(rig.image.begin(), rig.image.end(), rig.chip.flash.begin()));
}

}  // namespace
}  // namespace castorel::cli
