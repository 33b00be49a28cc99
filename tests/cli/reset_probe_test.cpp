// The probe under a run: the reset's fate from the one read after the procedure's notice, the
// reason a port did not open, and the closing sentence each reset outcome gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/flash/flash_report.h"
#include "cli/flash/reset_probe.h"
#include "common/chip_map.h"
#include "common/result_codes.h"

namespace castorel::cli {
namespace {

// Runs a ResetProbe over a scripted boot library and checks what it records: whether the reset
// took effect, and why a port did not open. A case's script sets the codes and register value the
// library answers with, ProbeOver ties the probe to a findings struct, and RunThrough makes the
// calls in order and passes on the reset write's code. The verdict is then read from the findings.
// The last test needs no probe and hands outcomes straight to ClosingSentence.
constexpr std::uint32_t kFlashMode = chip::kFlashModeRegisters[0];
constexpr std::uint32_t kResetControl = chip::kResetControl;
constexpr std::uint32_t kModeValue = chip::kFlashModeValue;

// Answers every call; the reset write and the read after it as the case says.
class ScriptedLibrary final : public BootLibrary {
 public:
  std::int32_t resetCode = 0;
  std::int32_t probeCode = 0;
  std::uint32_t probeValue = 0;
  std::int32_t everyCode = 0;  // for all other calls
  std::vector<std::uint32_t> reads;

  HResult Close(std::int32_t) override { return kSOk; }
  HResult Open(const char*, std::int32_t* h) override {
    *h = 7;
    return kSOk;
  }
  // The call itself returns kSOk whatever the script says; a device failure travels only through
  // *e, so the HResult alone tells the probe nothing.
  HResult WriteWord(std::int32_t, std::uint32_t, std::uint32_t address, std::int32_t* e) override {
    *e = address == kResetControl ? resetCode : everyCode;
    return kSOk;
  }
  HResult WriteBlock(std::int32_t, std::uint32_t, const std::uint8_t*, std::int32_t, std::int32_t* e) override {
    *e = everyCode;
    return kSOk;
  }
  HResult ReadWord(std::int32_t, std::uint32_t* v, std::uint32_t address, std::int32_t* e) override {
    // RunThrough itself reads only the chip ID register, so kFlashMode as the last entry means the
    // probe made its own read.
    reads.push_back(address);
    *e = address == kFlashMode ? probeCode : everyCode;
    *v = address == kFlashMode ? probeValue : 0x270B0940;
    return kSOk;
  }
  HResult Go(std::int32_t, std::uint32_t, std::int32_t* e) override {
    *e = everyCode;
    return kSOk;
  }
  HResult Scan(char**) override { return kSOk; }
};

// The probe owns the library, so the raw pointer is valid only while the probe lives. Declared
// last, the probe is destroyed before the findings it writes to.
struct ProbedRun {
  ScriptedLibrary* library;
  RunFindings findings;
  std::unique_ptr<ResetProbe> probe;
};

std::unique_ptr<ProbedRun> ProbeOver(const std::function<void(ScriptedLibrary&)>& script) {
  // On the heap so that the findings keep their address when the run is returned; the probe still
  // fills them after this function ends.
  auto run = std::make_unique<ProbedRun>();
  auto library = std::make_unique<ScriptedLibrary>();
  script(*library);
  run->library = library.get();
  run->probe = std::make_unique<ResetProbe>(std::move(library), run->findings,
                                            [](std::int32_t handle) { return "port " + std::to_string(handle); });
  return run;
}

// The calls of a run that the probe cares about, in the procedure's order, and the notice the
// procedure's host passes on after the reset write.
void RunThrough(ResetProbe& library, bool withReset) {
  std::int32_t h = 0, e = 0;
  std::uint32_t v = 0;
  const std::uint8_t bytes[4] = {};
  library.Open("dev", &h);
  library.ReadWord(h, &v, chip::kChipIdRegister, &e);
  library.WriteWord(h, kModeValue, kFlashMode, &e);
  library.WriteBlock(h, chip::kAppletLoadAddress, bytes, 4, &e);
  library.WriteWord(h, chip::AppletCommand::kUnlockRegion, chip::kMailboxCommand, &e);
  library.WriteBlock(h, 0x00202600, bytes, 4, &e);
  // Leaving here skips ResetWritten too, so the probe makes no read and the outcome stays
  // kNotSent.
  if (!withReset) return;
  library.WriteWord(h, chip::kResetEverything, kResetControl, &e);
  library.ResetWritten(e);
}

TEST(ResetProbe, TellsWhetherTheResetWasSeen) {
  struct Case {
    const char* name;
    std::function<void(ScriptedLibrary&)> script;
    bool withReset;
    ResetOutcome expected;
  };
  // RunThrough has put kModeValue into the mode register before the reset. Reading it back means
  // the state survived, so no reset was seen; a cleared register, a timeout or a lost port counts
  // as a reset.
  const Case cases[] = {
      {"no answer after the reset", [](ScriptedLibrary& l) { l.probeCode = DeviceError::kTimeout; }, true,
       ResetOutcome::kSeen},
      {"port gone after the reset", [](ScriptedLibrary& l) { l.probeCode = DeviceError::kPortLost; }, true,
       ResetOutcome::kSeen},
      {"monitor back with registers cleared", [](ScriptedLibrary& l) { l.probeValue = 0; }, true, ResetOutcome::kSeen},
      {"monitor still holds the run's state", [](ScriptedLibrary& l) { l.probeValue = kModeValue; }, true,
       ResetOutcome::kNotSeen},
      {"reset write failed", [](ScriptedLibrary& l) { l.resetCode = DeviceError::kPortLost; }, true,
       ResetOutcome::kSendFailed},
      {"run ended before the reset", [](ScriptedLibrary&) {}, false, ResetOutcome::kNotSent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = ProbeOver(c.script);
    RunThrough(*run->probe, c.withReset);
    EXPECT_EQ(run->findings.reset, c.expected);
    const bool probed = !run->library->reads.empty() && run->library->reads.back() == kFlashMode;
    EXPECT_EQ(probed, c.withReset && c.expected != ResetOutcome::kSendFailed) << "one read after a sent reset only";
  }
}

TEST(ResetProbe, KeepsTheReasonAPortDidNotOpen) {
  for (const std::int32_t code : {DeviceError::kOpenFailed, DeviceError::kPortBusy}) {
    // Open still succeeds with handle 7; the code arrives with the calls after it. The expected
    // text is what ProbeOver's lambda makes of that handle, "port 7".
    auto run = ProbeOver([code](ScriptedLibrary& l) { l.everyCode = code; });
    RunThrough(*run->probe, false);
    EXPECT_EQ(run->findings.openFailure, "port 7");
  }
  auto timedOut = ProbeOver([](ScriptedLibrary& l) { l.everyCode = DeviceError::kTimeout; });
  RunThrough(*timedOut->probe, false);
  EXPECT_TRUE(timedOut->findings.openFailure.empty());
}

TEST(ClosingSentence, SaysOnlyWhatWasSeen) {
  DeviceOutcome outcome;
  outcome.reset = ResetOutcome::kSeen;
  EXPECT_EQ(ClosingSentence(outcome, 10), "Firmware written and device reset.");
  outcome.reset = ResetOutcome::kNotSeen;
  // With position 0, rfind can match only at the start, so this checks the sentence's beginning
  // and leaves its ending free.
  EXPECT_EQ(ClosingSentence(outcome, 10).rfind("Firmware written, but the device did not reset:", 0), 0u);
  outcome.reset = ResetOutcome::kSendFailed;
  // This result stays set to the end of the test: with kSendFailed the sentence still says the
  // firmware was written, with kNotSent the same code reads as a failed run.
  outcome.result = DeviceError::kPortLost;
  EXPECT_EQ(ClosingSentence(outcome, 10).rfind("Firmware written; reset sent but not confirmed", 0), 0u);
  EXPECT_FALSE(Succeeded(outcome)) << "the run's code stays";
  outcome.reset = ResetOutcome::kNotSent;
  EXPECT_EQ(ClosingSentence(outcome, 10), "Programming failed: result 0xE002, the connection to the device was lost.");
}

}  // namespace
}  // namespace castorel::cli
