// Uploaded code run by the emulated core, as the monitor's G runs it.
#include <gtest/gtest.h>

#include <ctime>

#include "tests/sim/chip_test_support.h"

namespace castorel::sim::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kCodeAddress = 0x00202000;
constexpr uint32_t kResultAddress = 0x00202100;

// mov r0, #value; ldr r1, =kResultAddress; str r0, [r1]; bx lr
std::vector<uint32_t> StoreAndReturn(uint8_t value) {
  return {0xE3A00000u | value, 0xE59F1004, 0xE5810000, 0xE12FFF1E, kResultAddress};
}

void Upload(Chip& chip, const std::vector<uint32_t>& words, uint32_t address = kCodeAddress) {
  chip.WriteBlock(address, {reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4});
}

std::unique_ptr<Chip> MakeChipWithShortBudget() {
  ChipConfig config;
  config.goWallBudget = 300ms;
  return MakeChip("sam7s256", config);
}

TEST(ChipGo, CodeRunsAndReturnsToTheMonitor) {
  auto chip = MakeChipWithShortBudget();
  Upload(*chip, StoreAndReturn(0x2A));
  const RunResult result = chip->Go(kCodeAddress);
  EXPECT_TRUE(result.Returned()) << result.detail;
  EXPECT_EQ(chip->Read(kResultAddress, 4), 0x2Au);
}

// The core's time is our cycle estimate at 48 MHz: a countdown loop is 4 cycles a turn (SUBS
// 1, a taken branch 3, the last one not taken 1), and each data read from flash adds the wait
// states FMR sets.
TEST(ChipGo, CodeIsChargedItsCyclesAtTheCoreClockWithTheFlashWaitStates) {
  constexpr uint32_t kTurns = 0x1000;
  // mov r2, #0x100000; mov r0, #0x1000; loop: [ldr r1, [r2]]; subs r0, r0, #1; bne loop; bx lr
  const std::vector<uint32_t> countdown = {0xE3A02601, 0xE3A00A01, 0xE2500001, 0x1AFFFFFD, 0xE12FFF1E};
  const std::vector<uint32_t> reading = {0xE3A02601, 0xE3A00A01, 0xE5921000, 0xE2500001, 0x1AFFFFFC, 0xE12FFF1E};
  struct Case {
    const char* what;
    const std::vector<uint32_t>& code;
    uint32_t flashMode;
    uint64_t cycles;
  };
  const Case cases[] = {
      {"countdown", countdown, 0, 2 + 4 * kTurns - 2 + 3},
      {"flash reads, no wait state", reading, 0, 2 + 7 * kTurns - 2 + 3},
      {"flash reads, one wait state", reading, 0x100, 2 + 8 * kTurns - 2 + 3},
      {"flash reads, three wait states", reading, 0x300, 2 + 10 * kTurns - 2 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto chip = MakeChipWithShortBudget();
    chip->Write(EfcRegister(0, kEfcMode), 4, c.flashMode);
    Upload(*chip, c.code);
    const auto before = chip->Clock().Now();
    ASSERT_TRUE(chip->Go(kCodeAddress).Returned());
    EXPECT_EQ(chip->Stats().coreCycles, c.cycles);
    const double expected = static_cast<double>(c.cycles) / 48e6;
    EXPECT_NEAR(std::chrono::duration<double>(chip->Clock().Now() - before).count(), expected, 1e-8);
  }
}

TEST(ChipGo, ReuploadedCodeRunsTheNewVersion) {
  auto chip = MakeChipWithShortBudget();
  Upload(*chip, StoreAndReturn(1));
  ASSERT_TRUE(chip->Go(kCodeAddress).Returned());
  Upload(*chip, StoreAndReturn(2));
  ASSERT_TRUE(chip->Go(kCodeAddress).Returned());
  EXPECT_EQ(chip->Read(kResultAddress, 4), 2u);
}

TEST(ChipGo, FailuresEndTheRunAndTheChipStaysUsable) {
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    uint32_t entry;
    RunResult::Outcome outcome;
  };
  const Case cases[] = {
      {"endless loop", {kBranchToSelfWord}, kCodeAddress, RunResult::Outcome::TimedOut},
      // mov r1, #0x400000; ldr r0, [r1]; bx lr
      {"unmapped read", {0xE3A01501, 0xE5910000, 0xE12FFF1E}, kCodeAddress, RunResult::Outcome::Fault},
      // Thumb: push {lr}; pop {pc} -- no interworking on ARMv4T
      {"Thumb return by pop", {0xBD00B500}, kCodeAddress | 1, RunResult::Outcome::ThumbReturn},
  };
  for (const Case& c : cases) {
    auto chip = MakeChipWithShortBudget();
    Upload(*chip, c.code);
    const RunResult result = chip->Go(c.entry);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(chip->Stats().goFailures, 1u) << c.what;

    Upload(*chip, StoreAndReturn(7));
    EXPECT_TRUE(chip->Go(kCodeAddress).Returned()) << c.what;
    EXPECT_EQ(chip->Read(kResultAddress, 4), 7u) << c.what;
  }
}

TEST(ChipGo, PollingAFlashThatNeverGetsReadyEndsAtTheDeviceTimeBudget) {
  ChipConfig config;
  config.goDeviceBudget = 50ms;
  config.timing.eraseAll = std::chrono::hours(1);
  auto chip = MakeChip("sam7s256", config);
  chip->Write(EfcRegister(0, kEfcCommand), 4, FlashCommandWord(0, FlashCommand::EraseAll));
  // ldr r1, =FSR; loop: ldr r0, [r1]; tst r0, #1; beq loop; bx lr
  Upload(*chip, {0xE59F100C, 0xE5910000, 0xE3100001, 0x0AFFFFFC, 0xE12FFF1E, EfcRegister(0, kEfcStatus)});
  const RunResult result = chip->Go(kCodeAddress);
  EXPECT_EQ(result.outcome, RunResult::Outcome::Stopped);
  EXPECT_GE(chip->Clock().Now(), 50ms);
  EXPECT_LT(chip->Clock().Now(), 60ms);
}

TEST(ChipGo, WaitingForTheFlashInRealTimeSleepsInsteadOfSpinning) {
  ChipConfig config;
  config.realtime = true;
  config.timing.eraseAll = 500ms;
  auto chip = MakeChip("sam7s256", config);
  chip->Write(EfcRegister(0, kEfcCommand), 4, FlashCommandWord(0, FlashCommand::EraseAll));
  // ldr r1, =FSR; loop: ldr r0, [r1]; tst r0, #1; beq loop; bx lr
  Upload(*chip, {0xE59F100C, 0xE5910000, 0xE3100001, 0x0AFFFFFC, 0xE12FFF1E, EfcRegister(0, kEfcStatus)});
  const std::clock_t cpuBefore = std::clock();  // all threads of the process
  const RunResult result = chip->Go(kCodeAddress);
  const double cpuSeconds = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
  EXPECT_TRUE(result.Returned()) << result.detail;
  EXPECT_FALSE(chip->Controller(0).Busy());
  // A watchdog thread waking every few microseconds costs about a seventh of the wait here.
  EXPECT_LT(cpuSeconds, 0.02) << "something spun through the 500 ms wait";
}

TEST(ChipGo, CodeThatResetsTheChipDoesNotReturn) {
  auto chip = MakeChipWithShortBudget();
  int resets = 0;
  chip->SetResetHandler([&] { ++resets; });
  // ldr r1, =RSTC_CR; ldr r0, =0xA500000D; str r0, [r1]; b .
  Upload(*chip, {0xE59F1008, 0xE59F0008, 0xE5810000, kBranchToSelfWord, kResetControlRegister, 0xA500000D});
  const RunResult result = chip->Go(kCodeAddress);
  EXPECT_EQ(result.outcome, RunResult::Outcome::Stopped);
  EXPECT_EQ(resets, 1);
}

}  // namespace
}  // namespace castorel::sim::test
