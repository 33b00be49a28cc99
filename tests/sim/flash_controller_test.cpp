// The chip model in-process: flash controllers, memory map, reset.
#include <gtest/gtest.h>

#include "tests/sim/chip_test_support.h"

namespace castorel::sim::test {
namespace {

using namespace std::chrono_literals;

class FlashControllerTest : public ::testing::Test {
 protected:
  void command(uint32_t page, FlashCommand cmd, uint32_t controller = 0, uint32_t key = kFlashCommandKey) {
    chip->Write(efc_register(controller, kEfcCommand), 4, fcr(page, cmd, key));
  }
  uint32_t status(uint32_t controller = 0) { return chip->Read(efc_register(controller, kEfcStatus), 4); }
  // Lets the controller finish its current command.
  void settle() { chip->Clock().Advance(20ms); }

  std::unique_ptr<Chip> chip = make_chip("sam7s256");
};

TEST_F(FlashControllerTest, FcrPageNotLatchAddressSelectsTheProgrammedPage) {
  fill_latch(*chip, kFlashBase + 7 * kPageSize, 0x5A);
  command(5, FlashCommand::WritePage);
  settle();
  EXPECT_EQ(flash_page(*chip, 5), bytes_of(0x5A));
  EXPECT_EQ(flash_page(*chip, 7), bytes_of(0xFF));
  EXPECT_EQ(status() & (fsr::kLockError | fsr::kProgrammingError), 0u);
}

TEST_F(FlashControllerTest, LatchWrapsEveryPageAndReadsErasedAfterAWrite) {
  fill_latch(*chip, kFlashBase, 0x11);
  chip->Write(kFlashBase + kPageSize, 4, 0x22222222);  // one word past the page: lands on word 0
  command(0, FlashCommand::WritePage);
  settle();
  auto expected = bytes_of(0x11);
  std::fill_n(expected.begin(), 4, 0x22);
  EXPECT_EQ(flash_page(*chip, 0), expected);

  command(1, FlashCommand::WritePage);  // nothing written to the latch since
  settle();
  EXPECT_EQ(flash_page(*chip, 1), bytes_of(0xFF));
}

TEST_F(FlashControllerTest, WithoutAutoEraseProgrammingAndsIntoOldData) {
  fill_latch(*chip, kFlashBase, 0xF0);
  command(0, FlashCommand::WritePage);
  settle();
  chip->Write(efc_register(0, kEfcMode), 4, fmr::kNoEraseBeforeProgramming);
  fill_latch(*chip, kFlashBase, 0x3C);
  command(0, FlashCommand::WritePage);
  settle();
  EXPECT_EQ(flash_page(*chip, 0), bytes_of(0x30));

  chip->Write(efc_register(0, kEfcMode), 4, 0);
  fill_latch(*chip, kFlashBase, 0x3C);
  command(0, FlashCommand::WritePage);
  settle();
  EXPECT_EQ(flash_page(*chip, 0), bytes_of(0x3C));
}

TEST_F(FlashControllerTest, LockedRegionRefusesWritesUntilItsBitIsCleared) {
  command(2 * kPagesPerLockRegion + 3, FlashCommand::SetLockBit);  // any page of region 2
  settle();
  EXPECT_EQ(status() >> fsr::kLocksShift, 1u << 2);

  fill_latch(*chip, kFlashBase, 0x00);
  command(2 * kPagesPerLockRegion, FlashCommand::WritePage);
  settle();
  const uint32_t refused = status();
  EXPECT_TRUE(refused & fsr::kLockError);
  EXPECT_EQ(status() & fsr::kLockError, 0u) << "LOCKE clears when FSR is read";
  EXPECT_EQ(flash_page(*chip, 2 * kPagesPerLockRegion), bytes_of(0xFF));

  command(2 * kPagesPerLockRegion, FlashCommand::ClearLockBit);
  settle();
  fill_latch(*chip, kFlashBase, 0x00);
  command(2 * kPagesPerLockRegion, FlashCommand::WritePage);
  settle();
  EXPECT_EQ(status() & fsr::kLockError, 0u);
  EXPECT_EQ(flash_page(*chip, 2 * kPagesPerLockRegion), bytes_of(0x00));
  EXPECT_EQ(chip->Stats().lockBitChanges, 2u);
}

TEST_F(FlashControllerTest, WritePageAndLockProgramsThenLocks) {
  fill_latch(*chip, kFlashBase, 0x42);
  command(64, FlashCommand::WritePageAndLock);
  settle();
  EXPECT_EQ(flash_page(*chip, 64), bytes_of(0x42));
  EXPECT_EQ(status() >> fsr::kLocksShift, 1u << 1);
}

TEST_F(FlashControllerTest, EraseAllIsRefusedWhileAnyRegionIsLocked) {
  fill_latch(*chip, kFlashBase, 0x00);
  command(0, FlashCommand::WritePage);
  settle();
  command(15 * kPagesPerLockRegion, FlashCommand::SetLockBit);
  settle();
  command(0, FlashCommand::EraseAll);
  settle();
  EXPECT_TRUE(status() & fsr::kLockError);
  EXPECT_EQ(flash_page(*chip, 0), bytes_of(0x00));

  command(15 * kPagesPerLockRegion, FlashCommand::ClearLockBit);
  settle();
  command(0, FlashCommand::EraseAll);
  settle();
  EXPECT_EQ(status() & fsr::kLockError, 0u);
  EXPECT_EQ(flash_page(*chip, 0), bytes_of(0xFF));
}

TEST_F(FlashControllerTest, CommandsWithoutTheKeyOrUnknownOrWhileBusyFailWithProge) {
  struct Case {
    const char* what;
    uint32_t value;
    bool busy_before;
  };
  const Case cases[] = {
      {"wrong key", fcr(0, FlashCommand::WritePage, 0xA5), false},
      {"unknown command", fcr(0, FlashCommand::WritePage) + 5, false},  // FCMD 6
      {"while busy", fcr(1, FlashCommand::WritePage), true},
  };
  for (const Case& c : cases) {
    fill_latch(*chip, kFlashBase, 0x00);
    if (c.busy_before) command(3, FlashCommand::WritePage);
    chip->Write(efc_register(0, kEfcCommand), 4, c.value);
    EXPECT_TRUE(status() & fsr::kProgrammingError) << c.what;
    EXPECT_EQ(status() & fsr::kProgrammingError, 0u) << c.what << ": PROGE clears when FSR is read";
    settle();
    EXPECT_EQ(flash_page(*chip, 0), bytes_of(0xFF)) << c.what;
    EXPECT_EQ(flash_page(*chip, 1), bytes_of(0xFF)) << c.what;
  }
}

TEST_F(FlashControllerTest, ReadyDropsForTheBusyTimeAndEmulatedPollingLetsItPass) {
  command(0, FlashCommand::WritePage);
  EXPECT_EQ(status() & fsr::kReady, 0u);
  chip->Clock().Advance(5ms);
  EXPECT_EQ(status() & fsr::kReady, 0u) << "a page takes 6 ms";
  chip->Clock().Advance(1ms);
  EXPECT_TRUE(status() & fsr::kReady);

  const auto start = chip->Clock().Now();
  command(1, FlashCommand::WritePage);
  int polls = 0;
  while (!(chip->Controller(0).ReadRegister(FlashRegister::Status, StatusReader::Cpu) & fsr::kReady)) {
    ASSERT_LT(++polls, 1000);
  }
  EXPECT_GT(polls, 1);
  EXPECT_EQ(chip->Clock().Now() - start, 6ms);
}

TEST_F(FlashControllerTest, GpnvmAndSecurityBitsShowInTheFirstControllerOnly) {
  command(1, FlashCommand::SetGpnvmBit);
  settle();
  command(0, FlashCommand::SetSecurityBit);
  settle();
  EXPECT_EQ(status() & (0xFFu << fsr::kGpnvmShift | fsr::kSecurity), 1u << 9 | fsr::kSecurity);
  command(1, FlashCommand::ClearGpnvmBit);
  settle();
  EXPECT_EQ(status() & (0xFFu << fsr::kGpnvmShift), 0u);
  command(2, FlashCommand::SetGpnvmBit);  // the SAM7S has two
  EXPECT_TRUE(status() & fsr::kProgrammingError);
}

TEST(FlashControllers512, SecondControllerUsesPlaneRelativePagesAndRegions) {
  auto chip = make_chip("sam7s512");
  fill_latch(*chip, kFlashBase + kPlaneSize + 5 * kPageSize, 0x77);
  chip->Write(efc_register(1, kEfcCommand), 4, fcr(5, FlashCommand::WritePage));
  chip->Clock().Advance(10ms);
  EXPECT_EQ(flash_page(*chip, kPagesPerPlane + 5), bytes_of(0x77));
  EXPECT_EQ(flash_page(*chip, 5), bytes_of(0xFF));

  // Region 17 is the second controller's region 1.
  chip->Write(efc_register(1, kEfcCommand), 4, fcr(64, FlashCommand::SetLockBit));
  chip->Clock().Advance(10ms);
  EXPECT_EQ(chip->Read(efc_register(1, kEfcStatus), 4) >> fsr::kLocksShift, 1u << 1);
  EXPECT_EQ(chip->Read(efc_register(0, kEfcStatus), 4) >> fsr::kLocksShift, 0u);

  // Erase-all works per plane; the locked upper plane refuses it, the lower one erases.
  chip->Write(efc_register(1, kEfcCommand), 4, fcr(0, FlashCommand::EraseAll));
  EXPECT_TRUE(chip->Read(efc_register(1, kEfcStatus), 4) & fsr::kLockError);
  EXPECT_EQ(flash_page(*chip, kPagesPerPlane + 5), bytes_of(0x77));
}

TEST(FlashFaults, FailingPageReportsProgeAndHoldsNoData) {
  ChipConfig config;
  config.failingPage = kPagesPerPlane + 2;
  auto chip = make_chip("sam7s512", config);
  fill_latch(*chip, kFlashBase + kPlaneSize + 2 * kPageSize, 0x00);
  chip->Write(efc_register(1, kEfcCommand), 4, fcr(2, FlashCommand::WritePage));
  EXPECT_TRUE(chip->Read(efc_register(1, kEfcStatus), 4) & fsr::kProgrammingError);
  EXPECT_EQ(flash_page(*chip, kPagesPerPlane + 2), bytes_of(0xFF));
}

TEST(ChipMemoryMap, VectorsChipIdAndUnmappedAddresses) {
  ChipConfig config;
  config.chipId = 0x270D0941;
  auto chip = make_chip("sam7s256", config);
  EXPECT_EQ(chip->Read(0, 4), kBranchToSelfWord);
  EXPECT_EQ(chip->Read(0x1C, 4), kBranchToSelfWord);
  chip->Write(0, 4, 0x12345678);
  EXPECT_EQ(chip->Read(0, 4), kBranchToSelfWord) << "address 0 is read-only";
  EXPECT_EQ(chip->Read(kChipIdRegister, 4), 0x270D0941u);
  chip->SetChipId(0x27000940);
  EXPECT_EQ(chip->Read(kChipIdRegister, 4), 0x27000940u);
  EXPECT_EQ(chip->Read(0x00500000, 4), 0u);
  chip->Write(kSramBase + 0xFFFE, 4, 0xAABBCCDD);  // straddles the end of SRAM
  EXPECT_EQ(chip->Read(kSramBase + 0xFFFE, 2), 0xCCDDu);
}

TEST(ChipReset, KeyedResetKeepsFlashAndLocksAndCallsTheHandler) {
  ChipConfig config;
  config.allRegionsLocked = true;
  config.flashImage = {1, 2, 3, 4};
  auto chip = make_chip("sam7s256", config);
  int resets_seen = 0;
  chip->SetResetHandler([&] { ++resets_seen; });
  chip->Write(efc_register(0, kEfcMode), 4, 0x00480100);

  chip->Write(kResetControlRegister, 4, 0x5A00000D);  // wrong key
  EXPECT_EQ(resets_seen, 0);
  chip->Write(kResetControlRegister, 4, 0xA500000D);
  EXPECT_EQ(resets_seen, 1);
  EXPECT_EQ(chip->Stats().resets, 1u);
  EXPECT_EQ(chip->Read(efc_register(0, kEfcMode), 4), 0u);
  EXPECT_EQ(chip->Read(kFlashBase, 4), 0x04030201u);
  EXPECT_EQ(chip->Read(efc_register(0, kEfcStatus), 4) >> fsr::kLocksShift, 0xFFFFu);
}

TEST(ChipConfiguration, RejectsAnImageLargerThanTheFlash) {
  ChipConfig config;
  config.flashImage.assign(256 * 1024 + 1, 0);
  EXPECT_THROW(make_chip("sam7s256", config), std::invalid_argument);
}

}  // namespace
}  // namespace castorel::sim::test
