// Whole programming runs through the SAM-BA client and a pty against castorel-sim, for both
// chips: what lands in the flash, what is refused untouched, and how faults end a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/result_codes.h"
#include "samba/programming_procedure.h"
#include "monitor/samba_client.h"
#include "tests/monitor/flash_run.h"
#include "tests/support/sim_process.h"

namespace castorel {
namespace {

using testing::ReadFileBytes;
using testing::SimProcess;
using testing::WriteFileBytes;

constexpr std::size_t kPageBytes = 256;
// Erased flash reads as all ones, so this value marks a byte that no run has programmed.
constexpr std::uint8_t kErased = 0xFF;

// One chip model under test. The number of lock regions shifts the point in the command sequence
// where writing starts, so the fault tests work out their trigger from it.
struct ChipCase {
  const char* name;
  std::size_t flashBytes;
  int lockRegions;
};

// Lets GoogleTest print the chip's name for a parameter instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const ChipCase& chip) { return out << chip.name; }

// The generator's sequence is fixed by the standard, so the same size and salt give the same bytes
// on each platform, and a failure can be repeated. Different salts keep old and new flash contents
// apart.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned salt) {
  std::mt19937 random(salt);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// One whole run through the client; exactly one completion, the same result as returned.
testing::RunOutcome Flash(const SimProcess& sim, const std::vector<std::uint8_t>& image) {
  testing::RunOutcome run = testing::FlashThroughClient(sim.Link().string(), image);
  EXPECT_EQ(run.doneCount, 1);
  return run;
}

// Index of the first page that differs, or -1.
long FirstDifferentPage(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t from,
                        std::size_t to) {
  // The range is half-open and in bytes, while the result is a page: a first difference at byte
  // 700 gives page 2. at() throws if either vector is shorter than the range, so a short dump
  // cannot pass as equal.
  for (std::size_t i = from; i < to; ++i) {
    if (a.at(i) != b.at(i)) return static_cast<long>(i / kPageBytes);
  }
  return -1;
}

class FlashE2E : public ::testing::TestWithParam<ChipCase> {
 protected:
  // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value;
  // the caller gets the simulator even when the start failed.
  std::unique_ptr<SimProcess> StartSim(const std::vector<std::string>& extra = {}) {
    auto sim = std::make_unique<SimProcess>(CASTOREL_SIM_PATH);
    EXPECT_TRUE(sim->Start(GetParam().name, extra)) << sim->Error();
    return sim;
  }
  std::size_t FlashBytes() const { return GetParam().flashBytes; }
};

TEST_P(FlashE2E, ImagesOfAnySizeUpToTheWholeFlashLandExactly) {
  // The whole flash; neither a page nor a buffer multiple; a single byte.
  for (const std::size_t size : {FlashBytes(), std::size_t{70001}, std::size_t{1}}) {
    SCOPED_TRACE("image of " + std::to_string(size) + " bytes");
    const std::vector<std::uint8_t> image = Pattern(size, static_cast<unsigned>(size));
    // A fresh simulator for each size, so that bytes left by a larger image cannot spoil the check
    // for erased flash behind a smaller one.
    auto sim = StartSim();
    const testing::RunOutcome run = Flash(*sim, image);
    // The simulator is stopped before its dump and report are read, the order the other tests keep
    // too.
    sim->Stop();
    ASSERT_EQ(run.result, ProgrammingResult::kSuccess);
    ASSERT_FALSE(run.steps.empty());
    // Steps are running totals in bytes, not chunk sizes, hence the check that they never
    // decrease.
    EXPECT_EQ(run.steps.back(), size) << "the last step reports the whole image";
    EXPECT_TRUE(std::is_sorted(run.steps.begin(), run.steps.end()));

    const std::vector<std::uint8_t> dump = sim->Dump();
    ASSERT_EQ(dump.size(), FlashBytes());
    EXPECT_EQ(FirstDifferentPage(dump, image, 0, size), -1);
    EXPECT_TRUE(std::all_of(dump.begin() + static_cast<long>(size), dump.end(), [](std::uint8_t b) {
      return b == kErased;
    })) << "nothing written past the image";
    EXPECT_EQ(sim->ReportValue("resets"), 1.0);
  }
}

TEST_P(FlashE2E, OneByteMoreThanTheFlashIsRefusedWithNothingWritten) {
  auto sim = StartSim();
  const testing::RunOutcome run = Flash(*sim, Pattern(FlashBytes() + 1, 7));
  sim->Stop();
  EXPECT_EQ(run.result, ProgrammingResult::kImageTooLarge);
  EXPECT_TRUE(run.steps.empty());
  EXPECT_EQ(sim->ReportValue("pages_programmed"), 0.0);
  EXPECT_EQ(sim->ReportValue("go_runs"), 0.0) << "the applet was never started";
  const std::vector<std::uint8_t> dump = sim->Dump();
  EXPECT_TRUE(std::all_of(dump.begin(), dump.end(), [](std::uint8_t b) { return b == kErased; }));
}

TEST_P(FlashE2E, RegionsLockedAtTheStartAreUnlockedAndWritten) {
  // An image as large as the flash reaches each lock region, and lets the dump be compared with it
  // as a whole.
  const std::vector<std::uint8_t> image = Pattern(FlashBytes(), 11);
  auto sim = StartSim({"--locked"});
  const testing::RunOutcome run = Flash(*sim, image);
  sim->Stop();
  ASSERT_EQ(run.result, ProgrammingResult::kSuccess);
  EXPECT_EQ(sim->Dump(), image);
  EXPECT_EQ(sim->ReportValue("locked_regions"), 0.0);
}

TEST_P(FlashE2E, ProgrammingErrorEndsTheRunWithNoLaterPageTouched) {
  // A page just past the middle: 1024 / 2 + 3 = 515 on the sam7s256 and 2048 / 2 + 3 = 1027 on the
  // sam7s512. Chunks have gone through by then, and plenty of pages remain that must stay
  // untouched.
  const std::size_t failingPage = FlashBytes() / kPageBytes / 2 + 3;
  // Two different patterns, so that each page of the dump shows whether it holds old or new data.
  const std::vector<std::uint8_t> before = Pattern(FlashBytes(), 21);
  const std::vector<std::uint8_t> image = Pattern(FlashBytes(), 22);
  SimProcess prefill(CASTOREL_SIM_PATH);  // only for its folder
  const auto oldFlash = prefill.Folder() / "old.bin";
  WriteFileBytes(oldFlash, before);

  auto sim = StartSim({"--flash-image", oldFlash.string(), "--prog-error-page", std::to_string(failingPage)});
  const testing::RunOutcome run = Flash(*sim, image);
  sim->Stop();
  EXPECT_NE(run.result, ProgrammingResult::kSuccess);
  EXPECT_EQ(run.result, AppletStatus::kProgramError) << "the applet's status, not a link failure";
  EXPECT_EQ(sim->ReportValue("resets"), 0.0) << "no reset after a failure";
  ASSERT_FALSE(run.steps.empty()) << "the chunks before the failing one went through";
  // Progress must not count the failing page: on the sam7s256 the last step is at most 515 * 256 =
  // 131840 bytes.
  EXPECT_LE(run.steps.back(), failingPage * kPageBytes);

  const std::vector<std::uint8_t> dump = sim->Dump();
  ASSERT_EQ(dump.size(), FlashBytes());
  // The failing page itself is in neither comparison; this one stops before it and the next starts
  // after it.
  EXPECT_EQ(FirstDifferentPage(dump, image, 0, failingPage * kPageBytes), -1) << "pages before the fault";
  EXPECT_EQ(FirstDifferentPage(dump, before, (failingPage + 1) * kPageBytes, FlashBytes()), -1)
      << "pages after the fault keep their old data";
}

TEST_P(FlashE2E, DroppedLinkEndsTheRunPromptlyWithAnError) {
  // Past the set-up and the unlocking (four commands per region), inside the writing.
  const int dropAfter = 20 + 4 * GetParam().lockRegions + 40;
  // The link drops after 20 + 64 + 40 = 124 commands with 16 lock regions, and after 20 + 128 + 40
  // = 188 with 32.
  auto sim = StartSim({"--drop-after", std::to_string(dropAfter)});
  const testing::RunOutcome run = Flash(*sim, Pattern(FlashBytes(), 31));
  sim->Stop();
  // Either code is accepted, as the client may notice the lost port or just run out of time
  // waiting for a reply.
  EXPECT_TRUE(run.result == DeviceError::kPortLost || run.result == DeviceError::kTimeout) << std::hex << run.result;
  EXPECT_LT(run.seconds, 15.0) << "ended by the time limits, not by hanging";
  // A value missing from the report becomes -1 and fails the next check. The two bounds together
  // prove that the drop fell inside the writing, neither before the first page nor after the last.
  const double pages = sim->ReportValue("pages_programmed").value_or(-1);
  EXPECT_GT(pages, 0.0);
  EXPECT_LT(pages, static_cast<double>(FlashBytes() / kPageBytes));
}

TEST_P(FlashE2E, StalledMonitorEndsTheRunWithATimeout) {
  // Strikes at the same command count as the dropped link, but here only a timeout is the right
  // result.
  auto sim = StartSim({"--stall-after", std::to_string(20 + 4 * GetParam().lockRegions + 40)});
  const testing::RunOutcome run = Flash(*sim, Pattern(FlashBytes(), 41));
  sim->Stop();
  EXPECT_EQ(run.result, DeviceError::kTimeout) << std::hex << run.result;
  EXPECT_LT(run.seconds, 15.0);
}

TEST_P(FlashE2E, RetryAfterAnInterruptedRunWritesTheWholeImage) {
  const std::vector<std::uint8_t> image = Pattern(FlashBytes(), 51);
  auto first = StartSim({"--drop-after", std::to_string(20 + 4 * GetParam().lockRegions + 40)});
  ASSERT_NE(Flash(*first, image).result, ProgrammingResult::kSuccess);
  first->Stop();
  const auto halfWritten = first->Folder() / "half.bin";
  WriteFileBytes(halfWritten, first->Dump());
  // Guards the premise: if the first run had already left the whole image, the retry would prove
  // nothing.
  ASSERT_NE(ReadFileBytes(halfWritten), image);

  // The same chip, plugged in again.
  auto second = StartSim({"--flash-image", halfWritten.string()});
  ASSERT_EQ(Flash(*second, image).result, ProgrammingResult::kSuccess);
  second->Stop();
  EXPECT_EQ(second->Dump(), image);
}

INSTANTIATE_TEST_SUITE_P(Chips, FlashE2E,
                         ::testing::Values(ChipCase{"sam7s256", 0x40000, 16}, ChipCase{"sam7s512", 0x80000, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// A chip turned away has nothing written to it: on the smaller SAM7S parts the applet area
// may fold onto the monitor's own SRAM. The trace shows every command the device executed.
TEST(FlashE2EChipId, OnlyTheRevisionAndSramFieldsMayDifferAndAForeignChipGetsNoWrite) {
  struct Case {
    const char* chipId;
    std::int32_t result;
  };
  // Acceptance ignores bits 16 to 19 and the lowest five. 0x270D0943 masked with 0xFFF0FFE0 gives
  // 0x27000940, the same as the sam7s256's own 0x270B0940, while 0x270B0960 gives 0x27000960 and
  // is refused.
  const Case cases[] = {
      {"0x270D0943", ProgrammingResult::kSuccess},          // other revision and SRAM size
      {"0x270B0960", ProgrammingResult::kChipNotAccepted},  // another processor
      {"0x270B0740", ProgrammingResult::kChipNotAccepted},  // 128 KB flash
      {"0x270A0740", ProgrammingResult::kChipNotAccepted},  // AT91SAM7S128
      {"0x27090540", ProgrammingResult::kChipNotAccepted},  // AT91SAM7S64
      {"0x27080340", ProgrammingResult::kChipNotAccepted},  // AT91SAM7S32
  };
  const std::vector<std::uint8_t> image = Pattern(4096, 61);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chipId);
    SimProcess sim(CASTOREL_SIM_PATH);
    ASSERT_TRUE(sim.Start("sam7s256", {"--chip-id", c.chipId}, true)) << sim.Error();
    EXPECT_EQ(Flash(sim, image).result, c.result);
    sim.Stop();
    // The accepted chip is written to as usual, so the checks below apply only to the refused
    // ones.
    if (c.result == ProgrammingResult::kSuccess) continue;
    EXPECT_EQ(sim.ReportValue("pages_programmed"), 0.0);
    const std::vector<testing::TracedCommand> trace = sim.Trace();
    // Without this an empty trace would pass the loop below unchecked.
    EXPECT_FALSE(trace.empty()) << "the simulator traced nothing";
    for (const testing::TracedCommand& command : trace) {
      // These letters are the monitor's commands that write memory or start code; reads and the
      // handshake are allowed, since the client needs them to learn the chip ID.
      EXPECT_EQ(std::string_view("WSOHG").find(command.letter), std::string_view::npos)
          << command.letter << std::hex << command.address << " reached a chip that was turned away";
    }
  }
}

TEST(FlashE2EOpen, ScannedNameAndMissingPort) {
  SimProcess sim(CASTOREL_SIM_PATH);
  ASSERT_TRUE(sim.Start("sam7s512")) << sim.Error();
  ::setenv(kSambaPortsVariable, sim.Link().c_str(), 1);
  SambaClient client;
  std::array<std::array<char, kScanNameBytes>, kScanSlots> buffers{};
  std::array<char*, kScanSlots> names{};
  // The caller provides the storage for the names; after the scan a null entry marks the end of
  // the list.
  for (int i = 0; i < kScanSlots; ++i) names[i] = buffers[i].data();
  ASSERT_EQ(client.Scan(names.data()), kSOk);
  // Picks the last listed name. The loop never looks at slot 0, which is why that one is checked
  // separately below.
  int last = 0;
  while (last + 1 < kScanSlots && names[last + 1]) ++last;
  ASSERT_NE(names[0], nullptr) << "the simulator's link is listed";

  std::int32_t handle = 0;
  // The ports variable has to stay set until this call is done.
  ASSERT_EQ(client.Open(names[last], &handle), kSOk);  // the name maps back through a new scan
  ::unsetenv(kSambaPortsVariable);
  std::uint32_t chipId = 0;
  // Starts at a value other than 0, so that the success seen below must have been stored by the
  // call.
  std::int32_t error = -1;
  ASSERT_EQ(client.ReadWord(handle, &chipId, 0xFFFFF240, &error), kSOk);
  EXPECT_EQ(error, 0);
  // The mask drops the revision and SRAM fields: 0x270B0A40 becomes 0x27000A40.
  EXPECT_EQ(chipId & 0xFFF0FFE0, 0x27000A40u);
  EXPECT_EQ(client.Close(handle), kSOk);

  sim.Stop();  // the link goes with it
  // Open succeeds even though the link is gone; the failure shows only in the error value of the
  // first read, while the call itself still returns kSOk.
  ASSERT_EQ(client.Open(sim.Link().c_str(), &handle), kSOk);
  EXPECT_EQ(client.ReadWord(handle, &chipId, 0xFFFFF240, &error), kSOk);
  EXPECT_EQ(error, DeviceError::kOpenFailed);
}

}  // namespace
}  // namespace castorel
