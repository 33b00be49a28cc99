// The chip model in-process: flash controllers, memory map, reset.
#include <gtest/gtest.h>

#include "tests/sim/chip_test_support.h"

namespace castorel::sim::test {
namespace {

using namespace std::chrono_literals;

// googletest builds the fixture anew for each test, so flash contents, lock bits and the latch
// never carry over from one test to the next.
class FlashControllerTest : public ::testing::Test {
 protected:
  // Only starts the command. The clock has to move on, usually through Settle, before the
  // controller takes another one.
  void Command(uint32_t page, FlashCommand cmd, uint32_t controller = 0, uint32_t key = kFlashCommandKey) {
    chip->Write(EfcRegister(controller, kEfcCommand), 4, FlashCommandWord(page, cmd, key));
  }
  // Reading has a side effect: the lock and programming error bits clear. A test that needs the
  // flags more than once must keep the first result.
  uint32_t Status(uint32_t controller = 0) { return chip->Read(EfcRegister(controller, kEfcStatus), 4); }
  // Lets the controller finish its current command.
  void Settle() { chip->Clock().Advance(20ms); }

  std::unique_ptr<Chip> chip = MakeChip("sam7s256");
};

// The latch is filled through page 7's address but the command names page 5, so only page 5 may
// change.
TEST_F(FlashControllerTest, FcrPageNotLatchAddressSelectsTheProgrammedPage) {
  FillLatch(*chip, kFlashBase + 7 * kPageSize, 0x5A);
  Command(5, FlashCommand::WritePage);
  Settle();
  EXPECT_EQ(FlashPage(*chip, 5), BytesOf(0x5A));
  EXPECT_EQ(FlashPage(*chip, 7), BytesOf(0xFF));
  EXPECT_EQ(Status() & (fsr::kLockError | fsr::kProgrammingError), 0u);
}

TEST_F(FlashControllerTest, LatchWrapsEveryPageAndReadsErasedAfterAWrite) {
  FillLatch(*chip, kFlashBase, 0x11);
  chip->Write(kFlashBase + kPageSize, 4, 0x22222222);  // one word past the page: lands on word 0
  Command(0, FlashCommand::WritePage);
  Settle();
  // The word written at offset kPageSize wraps to offset 0, so the first four bytes turn to 0x22
  // and the rest keep 0x11.
  auto expected = BytesOf(0x11);
  std::fill_n(expected.begin(), 4, 0x22);
  EXPECT_EQ(FlashPage(*chip, 0), expected);

  // Had the first write left its data in the latch, page 1 would now get 0x22 and 0x11 bytes
  // instead of staying erased.
  Command(1, FlashCommand::WritePage);  // nothing written to the latch since
  Settle();
  EXPECT_EQ(FlashPage(*chip, 1), BytesOf(0xFF));
}

TEST_F(FlashControllerTest, WithoutAutoEraseProgrammingAndsIntoOldData) {
  FillLatch(*chip, kFlashBase, 0xF0);
  Command(0, FlashCommand::WritePage);
  Settle();
  chip->Write(EfcRegister(0, kEfcMode), 4, fmr::kNoEraseBeforeProgramming);
  FillLatch(*chip, kFlashBase, 0x3C);
  Command(0, FlashCommand::WritePage);
  Settle();
  // Programming without an erase can only clear bits: 0xF0 & 0x3C = 0x30.
  EXPECT_EQ(FlashPage(*chip, 0), BytesOf(0x30));

  // Mode 0 brings the automatic erase back, so the same 0x3C now replaces the old 0x30 in full.
  chip->Write(EfcRegister(0, kEfcMode), 4, 0);
  FillLatch(*chip, kFlashBase, 0x3C);
  Command(0, FlashCommand::WritePage);
  Settle();
  EXPECT_EQ(FlashPage(*chip, 0), BytesOf(0x3C));
}

TEST_F(FlashControllerTest, LockedRegionRefusesWritesUntilItsBitIsCleared) {
  Command(2 * kPagesPerLockRegion + 3, FlashCommand::SetLockBit);  // any page of region 2
  Settle();
  // After the shift, bit n stands for region n, so region 2 alone gives 4.
  EXPECT_EQ(Status() >> fsr::kLocksShift, 1u << 2);

  FillLatch(*chip, kFlashBase, 0x00);
  Command(2 * kPagesPerLockRegion, FlashCommand::WritePage);
  Settle();
  // Kept in a variable because this read clears the error; the next read has to find it gone.
  const uint32_t refused = Status();
  EXPECT_TRUE(refused & fsr::kLockError);
  EXPECT_EQ(Status() & fsr::kLockError, 0u) << "LOCKE clears when FSR is read";
  EXPECT_EQ(FlashPage(*chip, 2 * kPagesPerLockRegion), BytesOf(0xFF));

  Command(2 * kPagesPerLockRegion, FlashCommand::ClearLockBit);
  Settle();
  // Filled again so that the result does not depend on what the refused write left in the latch.
  FillLatch(*chip, kFlashBase, 0x00);
  Command(2 * kPagesPerLockRegion, FlashCommand::WritePage);
  Settle();
  EXPECT_EQ(Status() & fsr::kLockError, 0u);
  EXPECT_EQ(FlashPage(*chip, 2 * kPagesPerLockRegion), BytesOf(0x00));
  // One set and one clear; the refused page write adds nothing.
  EXPECT_EQ(chip->Stats().lockBitChanges, 2u);
}

TEST_F(FlashControllerTest, WritePageAndLockProgramsThenLocks) {
  FillLatch(*chip, kFlashBase, 0x42);
  Command(64, FlashCommand::WritePageAndLock);
  Settle();
  EXPECT_EQ(FlashPage(*chip, 64), BytesOf(0x42));
  // Page 64 lies in region 1, so bit 1 is the only lock expected.
  EXPECT_EQ(Status() >> fsr::kLocksShift, 1u << 1);
}

TEST_F(FlashControllerTest, EraseAllIsRefusedWhileAnyRegionIsLocked) {
  // Page 0 is set to 0x00 first because an erased page reads 0xFF: only then can a refused erase
  // be told from a completed one.
  FillLatch(*chip, kFlashBase, 0x00);
  Command(0, FlashCommand::WritePage);
  Settle();
  // The lock is put on the last region, far from page 0, to show that one locked region stops the
  // erase for unlocked pages too.
  Command(15 * kPagesPerLockRegion, FlashCommand::SetLockBit);
  Settle();
  Command(0, FlashCommand::EraseAll);
  Settle();
  EXPECT_TRUE(Status() & fsr::kLockError);
  EXPECT_EQ(FlashPage(*chip, 0), BytesOf(0x00));

  Command(15 * kPagesPerLockRegion, FlashCommand::ClearLockBit);
  Settle();
  Command(0, FlashCommand::EraseAll);
  Settle();
  EXPECT_EQ(Status() & fsr::kLockError, 0u);
  EXPECT_EQ(FlashPage(*chip, 0), BytesOf(0xFF));
}

TEST_F(FlashControllerTest, CommandsWithoutTheKeyOrUnknownOrWhileBusyFailWithProge) {
  struct Case {
    const char* what;
    uint32_t value;
    bool busyBefore;
  };
  const Case cases[] = {
      {"wrong key", FlashCommandWord(0, FlashCommand::WritePage, 0xA5), false},
      {"unknown command", FlashCommandWord(0, FlashCommand::WritePage) + 5, false},  // FCMD 6
      {"while busy", FlashCommandWord(1, FlashCommand::WritePage), true},
  };
  // The cases share one chip, so pages 0 and 1 must still be erased after each of them. The one
  // write that is accepted goes to page 3, which is not checked.
  for (const Case& c : cases) {
    FillLatch(*chip, kFlashBase, 0x00);
    // No Settle here: the page 3 write must still be running when the next command arrives.
    if (c.busyBefore) Command(3, FlashCommand::WritePage);
    chip->Write(EfcRegister(0, kEfcCommand), 4, c.value);
    EXPECT_TRUE(Status() & fsr::kProgrammingError) << c.what;
    EXPECT_EQ(Status() & fsr::kProgrammingError, 0u) << c.what << ": PROGE clears when FSR is read";
    Settle();
    EXPECT_EQ(FlashPage(*chip, 0), BytesOf(0xFF)) << c.what;
    EXPECT_EQ(FlashPage(*chip, 1), BytesOf(0xFF)) << c.what;
  }
}

TEST_F(FlashControllerTest, ReadyDropsForTheBusyTimeAndEmulatedPollingLetsItPass) {
  Command(0, FlashCommand::WritePage);
  EXPECT_EQ(Status() & fsr::kReady, 0u);
  chip->Clock().Advance(5ms);
  EXPECT_EQ(Status() & fsr::kReady, 0u) << "a page takes 6 ms";
  chip->Clock().Advance(1ms);
  EXPECT_TRUE(Status() & fsr::kReady);

  const auto start = chip->Clock().Now();
  Command(1, FlashCommand::WritePage);
  int polls = 0;
  // Nothing advances the clock in this loop, so time passes only through the reads made as
  // StatusReader::Cpu. The limit of 1000 polls keeps a stuck clock from hanging the test.
  while (!(chip->Controller(0).ReadRegister(FlashRegister::Status, StatusReader::Cpu) & fsr::kReady)) {
    ASSERT_LT(++polls, 1000);
  }
  EXPECT_GT(polls, 1);
  // Exact equality: polling must not carry the clock past the end of the command.
  EXPECT_EQ(chip->Clock().Now() - start, 6ms);
}

TEST_F(FlashControllerTest, GpnvmAndSecurityBitsShowInTheFirstControllerOnly) {
  Command(1, FlashCommand::SetGpnvmBit);
  Settle();
  Command(0, FlashCommand::SetSecurityBit);
  Settle();
  // GPNVM bit 1 shows at bit 9 of the status word; the mask also covers the other GPNVM bits,
  // which must be clear.
  EXPECT_EQ(Status() & (0xFFu << fsr::kGpnvmShift | fsr::kSecurity), 1u << 9 | fsr::kSecurity);
  Command(1, FlashCommand::ClearGpnvmBit);
  Settle();
  EXPECT_EQ(Status() & (0xFFu << fsr::kGpnvmShift), 0u);
  Command(2, FlashCommand::SetGpnvmBit);  // the SAM7S has two
  // A bit number that does not exist is refused at once, so the status is read without advancing
  // the clock.
  EXPECT_TRUE(Status() & fsr::kProgrammingError);
}

TEST(FlashControllers512, SecondControllerUsesPlaneRelativePagesAndRegions) {
  auto chip = MakeChip("sam7s512");
  // The latch address and FlashPage count from the start of the whole flash, while the command
  // word carries the page within the plane: chip page kPagesPerPlane + 5 is page 5 for controller
  // 1.
  FillLatch(*chip, kFlashBase + kPlaneSize + 5 * kPageSize, 0x77);
  chip->Write(EfcRegister(1, kEfcCommand), 4, FlashCommandWord(5, FlashCommand::WritePage));
  chip->Clock().Advance(10ms);
  EXPECT_EQ(FlashPage(*chip, kPagesPerPlane + 5), BytesOf(0x77));
  EXPECT_EQ(FlashPage(*chip, 5), BytesOf(0xFF));

  // Region 17 is the second controller's region 1.
  chip->Write(EfcRegister(1, kEfcCommand), 4, FlashCommandWord(64, FlashCommand::SetLockBit));
  chip->Clock().Advance(10ms);
  EXPECT_EQ(chip->Read(EfcRegister(1, kEfcStatus), 4) >> fsr::kLocksShift, 1u << 1);
  EXPECT_EQ(chip->Read(EfcRegister(0, kEfcStatus), 4) >> fsr::kLocksShift, 0u);

  // Erase-all works per plane; the locked upper plane refuses it, the lower one erases.
  chip->Write(EfcRegister(1, kEfcCommand), 4, FlashCommandWord(0, FlashCommand::EraseAll));
  // The refusal is in the status before any time has passed.
  EXPECT_TRUE(chip->Read(EfcRegister(1, kEfcStatus), 4) & fsr::kLockError);
  EXPECT_EQ(FlashPage(*chip, kPagesPerPlane + 5), BytesOf(0x77));
}

TEST(FlashFaults, FailingPageReportsProgeAndHoldsNoData) {
  ChipConfig config;
  // Counted over the whole chip, so this is page 2 of the second controller, the page the command
  // below names.
  config.failingPage = kPagesPerPlane + 2;
  auto chip = MakeChip("sam7s512", config);
  FillLatch(*chip, kFlashBase + kPlaneSize + 2 * kPageSize, 0x00);
  chip->Write(EfcRegister(1, kEfcCommand), 4, FlashCommandWord(2, FlashCommand::WritePage));
  EXPECT_TRUE(chip->Read(EfcRegister(1, kEfcStatus), 4) & fsr::kProgrammingError);
  EXPECT_EQ(FlashPage(*chip, kPagesPerPlane + 2), BytesOf(0xFF));
}

TEST(ChipMemoryMap, VectorsChipIdAndUnmappedAddresses) {
  ChipConfig config;
  config.chipId = 0x270D0941;
  auto chip = MakeChip("sam7s256", config);
  EXPECT_EQ(chip->Read(0, 4), kBranchToSelfWord);
  // 0x1C is the eighth word from address 0, so this and the read above cover both ends of the
  // vector table.
  EXPECT_EQ(chip->Read(0x1C, 4), kBranchToSelfWord);
  chip->Write(0, 4, 0x12345678);
  EXPECT_EQ(chip->Read(0, 4), kBranchToSelfWord) << "address 0 is read-only";
  EXPECT_EQ(chip->Read(kChipIdRegister, 4), 0x270D0941u);
  chip->SetChipId(0x27000940);
  EXPECT_EQ(chip->Read(kChipIdRegister, 4), 0x27000940u);
  EXPECT_EQ(chip->Read(0x00500000, 4), 0u);
  chip->Write(kSramBase + 0xFFFE, 4, 0xAABBCCDD);  // straddles the end of SRAM
  // The 64 KB of SRAM end at offset 0x10000, so only two bytes of the word fit. Little-endian
  // order puts DD and CC there, which read back as 0xCCDD.
  EXPECT_EQ(chip->Read(kSramBase + 0xFFFE, 2), 0xCCDDu);
}

TEST(ChipReset, KeyedResetKeepsFlashAndLocksAndCallsTheHandler) {
  ChipConfig config;
  config.allRegionsLocked = true;
  config.flashImage = {1, 2, 3, 4};
  auto chip = MakeChip("sam7s256", config);
  int resetsSeen = 0;
  chip->SetResetHandler([&] { ++resetsSeen; });
  // A mode other than zero, so that the check for 0 after the reset proves something.
  chip->Write(EfcRegister(0, kEfcMode), 4, 0x00480100);

  chip->Write(kResetControlRegister, 4, 0x5A00000D);  // wrong key
  EXPECT_EQ(resetsSeen, 0);
  // The key is the top byte: 0xA5 is accepted, while 0x5A above must leave the handler uncalled.
  chip->Write(kResetControlRegister, 4, 0xA500000D);
  EXPECT_EQ(resetsSeen, 1);
  EXPECT_EQ(chip->Stats().resets, 1u);
  EXPECT_EQ(chip->Read(EfcRegister(0, kEfcMode), 4), 0u);
  // The image bytes 1, 2, 3, 4 read as a little-endian word, so the reset has not erased them.
  EXPECT_EQ(chip->Read(kFlashBase, 4), 0x04030201u);
  // All sixteen lock bits are still set after the reset.
  EXPECT_EQ(chip->Read(EfcRegister(0, kEfcStatus), 4) >> fsr::kLocksShift, 0xFFFFu);
}

TEST(ChipConfiguration, RejectsAnImageLargerThanTheFlash) {
  ChipConfig config;
  // One byte more than the 256 KB of this model, the smallest image that must be refused.
  config.flashImage.assign(256 * 1024 + 1, 0);
  EXPECT_THROW(MakeChip("sam7s256", config), std::invalid_argument);
}

}  // namespace
}  // namespace castorel::sim::test
