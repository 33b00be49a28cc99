// Our flash applet run alone in the emulated chip, commanded through its mailbox.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>
#include <random>

#include "applet/applet_mailbox.h"
#include "common/crc32.h"
#include "tests/sim/chip_test_support.h"

namespace castorel::sim::test {
namespace {

using namespace std::chrono_literals;

// Runs the flash applet binary in an emulated SAM7S256 or SAM7S512 and compares what it reports
// with the chip's flash, registers and counters. The harness owns one chip: its constructor loads
// the applet, and Run fills the mailbox, starts the code and reads the answer from the mailbox.
// Initialise has to come before Write, because Write puts its data at the buffer address the
// applet reported. The tests go from argument checks through unlocking, writing and failure
// reports to a whole programming run with its timing, and end with the checksum commands.
std::vector<uint8_t> AppletBytes() {
  std::ifstream in(CASTOREL_APPLET_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The C++ standard fixes the output of mt19937, so the same salt gives the same bytes on every run
// and a failure can be repeated.
std::vector<uint8_t> RandomBytes(size_t count, unsigned salt) {
  std::mt19937 random(salt);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The mailbox words after a run. The arguments are answers here, and their meaning depends on the
// command: a write gives the bytes written in arg0 and the failing page in arg1, initialise gives
// the buffer address in arg1 and its size in arg2.
struct Mailbox {
  uint32_t status, arg0, arg1, arg2;
};

class AppletHarness {
 public:
  explicit AppletHarness(std::string_view model, ChipConfig config = {}) : chip(MakeChip(model, config)) {
    const auto applet = AppletBytes();
    // A file that cannot be opened gives an empty vector, not an exception. ASSERT_FALSE would not
    // compile here, since it returns from the function and a constructor cannot return a value.
    EXPECT_FALSE(applet.empty()) << "applet file missing: " << CASTOREL_APPLET_FILE;
    appletSize = static_cast<uint32_t>(applet.size());
    chip->WriteBlock(APPLET_LOAD_ADDRESS, applet);
    // What the programming run sets before it starts the applet.
    for (uint32_t i = 0; i < chip->ControllerCount(); ++i) chip->Write(EfcRegister(i, kEfcMode), 4, 0x00480100);
  }

  // Runs one command from start to end. All four words are written each time because the applet
  // answers in the argument words: an argument the caller leaves out is then zero, not a leftover
  // from the previous answer.
  Mailbox Run(uint32_t command, uint32_t arg0 = 0, uint32_t arg1 = 0, uint32_t arg2 = 0) {
    chip->Write(APPLET_MAILBOX_COMMAND, 4, command);
    chip->Write(APPLET_MAILBOX_ARG0, 4, arg0);
    chip->Write(APPLET_MAILBOX_ARG1, 4, arg1);
    chip->Write(APPLET_MAILBOX_ARG2, 4, arg2);
    const RunResult result = chip->Go(APPLET_LOAD_ADDRESS);
    // A failed expectation does not stop the test, so the mailbox is still read below and later
    // checks may fail as a result of this one.
    EXPECT_TRUE(result.Returned()) << "applet did not return: " << result.detail;
    return {chip->Read(APPLET_MAILBOX_STATUS, 4), chip->Read(APPLET_MAILBOX_ARG0, 4),
            chip->Read(APPLET_MAILBOX_ARG1, 4), chip->Read(APPLET_MAILBOX_ARG2, 4)};
  }

  // Returns void because ASSERT_EQ needs it. A failed assertion leaves only this method: the test
  // body goes on with buffer and bufferSize unchanged, which is zero on a new harness.
  void Initialise() {
    const Mailbox m = Run(APPLET_COMMAND_INITIALISE);
    ASSERT_EQ(m.status, 0u);
    buffer = m.arg1;
    bufferSize = m.arg2;
  }

  // Copies the data to the applet's SRAM buffer, then asks for it to be programmed at offset,
  // counted from the start of flash. The size is not checked against bufferSize, so the caller has
  // to split longer data itself.
  Mailbox Write(std::span<const uint8_t> data, uint32_t offset) {
    chip->WriteBlock(buffer, data);
    return Run(APPLET_COMMAND_WRITE, buffer, static_cast<uint32_t>(data.size()), offset);
  }

  // Copies straight from the emulated flash, without the applet, so the result can be compared
  // with a vector. The range must lie inside the flash, as subspan does not check it.
  std::vector<uint8_t> FlashBytes(uint32_t offset, uint32_t length) const {
    const auto bytes = chip->Flash().subspan(offset, length);
    return {bytes.begin(), bytes.end()};
  }

  // The upper half of the status register holds one lock bit for each of the controller's 16
  // regions, set while the region is locked.
  uint32_t Locks(uint32_t controller) { return chip->Read(EfcRegister(controller, kEfcStatus), 4) >> 16; }

  std::unique_ptr<Chip> chip;
  uint32_t appletSize = 0;
  uint32_t buffer = 0;
  uint32_t bufferSize = 0;
};

TEST(Applet, InitialiseReportsThePageAlignedSramBetweenImageAndStack) {
  for (const char* model : {"sam7s256", "sam7s512"}) {
    AppletHarness h(model);
    h.Initialise();
    EXPECT_EQ(h.buffer % kPageSize, 0u) << model;
    EXPECT_EQ(h.bufferSize % kPageSize, 0u) << model;
    // Together with the next check this pins the buffer to the first page boundary at or after the
    // end of the applet: not inside the image, and less than one page behind it.
    EXPECT_GE(h.buffer, APPLET_LOAD_ADDRESS + h.appletSize) << model;
    EXPECT_LT(h.buffer, APPLET_LOAD_ADDRESS + h.appletSize + kPageSize) << model;
    // Room is left below the monitor's stack pointer for the applet's own frames.
    EXPECT_LE(h.buffer + h.bufferSize, ArmCpu::kMonitorStackPointer - 512) << model;
    EXPECT_GE(h.bufferSize, 48u * 1024) << model;
  }
}

TEST(Applet, RejectsUnknownCommandsChipsAndInitialiseArguments) {
  AppletHarness h("sam7s256");
  EXPECT_EQ(h.Run(0x99).status, static_cast<uint32_t>(APPLET_STATUS_UNKNOWN_COMMAND));
  // Initialise takes no argument, so a nonzero arg0 is refused.
  EXPECT_EQ(h.Run(APPLET_COMMAND_INITIALISE, 1).status, static_cast<uint32_t>(APPLET_STATUS_BAD_ARGUMENT));
  h.chip->SetChipId(0x27280340);  // another ARM7 part
  EXPECT_EQ(h.Run(APPLET_COMMAND_INITIALISE).status, static_cast<uint32_t>(APPLET_STATUS_UNKNOWN_CHIP));
  // Against 0x270B0940, the ID the emulated SAM7S256 reads as, only the lowest digit and the digit
  // B, now D, differ. The applet has to ignore both fields when it recognises the chip.
  h.chip->SetChipId(0x270D094F);  // other revision and SRAM field: still a SAM7S256
  EXPECT_EQ(h.Run(APPLET_COMMAND_INITIALISE).status, 0u);
}

TEST(Applet, UnlockClearsOnlyTheChosenRegionOfTheRightController) {
  ChipConfig locked;
  locked.allRegionsLocked = true;
  AppletHarness h("sam7s512", locked);
  h.Initialise();
  EXPECT_EQ(h.Run(APPLET_COMMAND_UNLOCK, 3).status, 0u);
  // Regions are numbered through both controllers, 16 each: region 17 is bit 17 - 16 = 1 of
  // controller 1, while region 3 is bit 3 of controller 0.
  EXPECT_EQ(h.Run(APPLET_COMMAND_UNLOCK, 17).status, 0u);
  EXPECT_EQ(h.Locks(0), 0xFFFFu & ~(1u << 3));
  EXPECT_EQ(h.Locks(1), 0xFFFFu & ~(1u << 1));
  EXPECT_EQ(h.chip->Read(EfcRegister(0, kEfcMode), 4), 0x00480100u) << "mode register restored";
  EXPECT_EQ(h.chip->Stats().lockBitChanges, 2u);

  // A clear bit is left alone: each clear wears it.
  EXPECT_EQ(h.Run(APPLET_COMMAND_UNLOCK, 3).status, 0u);
  EXPECT_EQ(h.chip->Stats().lockBitChanges, 2u);

  // Each chip is asked for the first region it does not have: 32 on the SAM7S512, whose regions
  // are 0 to 31, and 16 on the SAM7S256.
  EXPECT_EQ(h.Run(APPLET_COMMAND_UNLOCK, 32).status, static_cast<uint32_t>(APPLET_STATUS_BAD_REGION));
  AppletHarness small("sam7s256");
  EXPECT_EQ(small.Run(APPLET_COMMAND_UNLOCK, 16).status, static_cast<uint32_t>(APPLET_STATUS_BAD_REGION));
}

TEST(Applet, WritePadsThePartialLastPageWithErasedBytes) {
  ChipConfig config;
  // Flash starts as zeros, so bytes of 0xFF after the write can only come from the applet's
  // padding, and a neighbouring page that was erased by mistake would show.
  config.flashImage.assign(64 * 1024, 0x00);
  AppletHarness h("sam7s256", config);
  h.Initialise();
  const auto data = RandomBytes(1000, 1);
  const Mailbox m = h.Write(data, 0x1000);
  EXPECT_EQ(m.status, 0u);
  // Counts the data bytes alone, without the padding.
  EXPECT_EQ(m.arg0, 1000u);
  EXPECT_EQ(h.FlashBytes(0x1000, 1000), data);
  // The data ends at 0x1000 + 1000 = 0x13E8 and its last page at 0x1400, which leaves 0x18 = 24
  // bytes to pad.
  EXPECT_EQ(h.FlashBytes(0x1000 + 1000, 0x1400 - 0x13E8), BytesOf(0xFF, 0x1400 - 0x13E8));
  EXPECT_EQ(h.FlashBytes(0x0F00, 0x100), BytesOf(0x00)) << "page before untouched";
  EXPECT_EQ(h.FlashBytes(0x1400, 0x100), BytesOf(0x00)) << "page after untouched";
}

TEST(Applet, WriteStartingInsideAPageKeepsWhatEarlierWritesPutThere) {
  AppletHarness h("sam7s256");
  h.Initialise();
  const auto data = RandomBytes(700, 2);
  ASSERT_EQ(h.Write(std::span(data).first(300), 0x2000).status, 0u);
  // The first write fills page 0x2000 and 44 bytes of page 0x2100. This one starts at 0x212C in
  // that same page, so the applet has to merge those 44 bytes back in when it programs the page
  // again.
  ASSERT_EQ(h.Write(std::span(data).subspan(300), 0x2000 + 300).status, 0u);
  EXPECT_EQ(h.FlashBytes(0x2000, 700), data);
}

TEST(Applet, UnchangedPagesAreNotProgrammedAgain) {
  AppletHarness h("sam7s256");
  h.Initialise();
  auto data = RandomBytes(8 * kPageSize, 3);
  ASSERT_EQ(h.Write(data, 0).status, 0u);
  EXPECT_EQ(h.chip->Stats().pagesProgrammed, 8u);
  ASSERT_EQ(h.Write(data, 0).status, 0u);
  EXPECT_EQ(h.chip->Stats().pagesProgrammed, 8u);
  // One flipped bit in page 5 makes only that page differ from the flash, so the count goes from 8
  // to 9 and not to 16.
  data[5 * kPageSize + 17] ^= 0x01;
  ASSERT_EQ(h.Write(data, 0).status, 0u);
  EXPECT_EQ(h.chip->Stats().pagesProgrammed, 9u);
  EXPECT_EQ(h.FlashBytes(0, 8 * kPageSize), data);
}

TEST(Applet, ErasesBeforeProgrammingEvenIfTheHostLeftNoEraseSet) {
  ChipConfig config;
  config.flashImage.assign(kPageSize, 0x0F);
  AppletHarness h("sam7s256", config);
  h.Initialise();
  // Has to follow the construction of the harness, which sets the mode register itself. The value
  // differs from the harness's only in bit 7, the no-erase bit.
  h.chip->Write(EfcRegister(0, kEfcMode), 4, 0x00480180);
  // Programming can only clear bits. Without an erase, 0xF0 over 0x0F would leave 0x0F & 0xF0 =
  // 0x00, so reading back 0xF0 proves that the page was erased first.
  ASSERT_EQ(h.Write(BytesOf(0xF0), 0).status, 0u);
  EXPECT_EQ(h.FlashBytes(0, kPageSize), BytesOf(0xF0));
}

TEST(Applet, WritesAcrossThePlaneBoundaryOfThe512) {
  AppletHarness h("sam7s512");
  h.Initialise();
  const auto data = RandomBytes(3 * kPageSize, 4);
  // The first page is the last of plane 0 and the other two are the first of plane 1, so the
  // applet has to change controllers in the middle of one write.
  ASSERT_EQ(h.Write(data, kPlaneSize - kPageSize).status, 0u);
  EXPECT_EQ(h.FlashBytes(kPlaneSize - kPageSize, 3 * kPageSize), data);
}

// Eight pages are sent. With page 6 failing, pages 0 to 5 are programmed and arg0 is 6 * 256 =
// 1536. With every region locked the write already stops at page 0, with nothing written.
TEST(Applet, WriteFailuresGiveDistinctStatusesAndStopAtTheFailingPage) {
  struct Case {
    const char* what;
    std::optional<uint32_t> failingPage;
    bool silent;
    bool locked;
    uint32_t status;
  };
  const Case cases[] = {
      {"programming error", 6, false, false, APPLET_STATUS_PROGRAM_ERROR},
      {"page that keeps no data", 6, true, false, APPLET_STATUS_VERIFY_FAILED},
      {"locked region", std::nullopt, false, true, APPLET_STATUS_LOCKED},
  };
  for (const Case& c : cases) {
    ChipConfig config;
    config.failingPage = c.failingPage;
    config.failingPageSilent = c.silent;
    config.allRegionsLocked = c.locked;
    AppletHarness h("sam7s256", config);
    h.Initialise();
    const Mailbox m = h.Write(RandomBytes(8 * kPageSize, 5), 0);
    EXPECT_EQ(m.status, c.status) << c.what;
    // The locked case names no failing page, so the expected one is 0, the first page of the
    // write.
    const uint32_t failing = c.failingPage.value_or(0);
    EXPECT_EQ(m.arg1, failing) << c.what << ": failing page";
    EXPECT_EQ(m.arg0, failing * kPageSize) << c.what << ": bytes written before it";
    EXPECT_EQ(h.chip->Stats().pagesProgrammed, failing) << c.what;
  }
}

TEST(Applet, RefusesWritesBeyondTheFlashOrFromOutsideSram) {
  AppletHarness h("sam7s256");
  h.Initialise();
  const uint32_t flashSize = 256 * 1024;
  EXPECT_EQ(h.Write(BytesOf(0x00), flashSize - kPageSize).status, 0u) << "the last page is in";
  EXPECT_EQ(h.Write(BytesOf(0x11, kPageSize + 1), flashSize - kPageSize).status,
            static_cast<uint32_t>(APPLET_STATUS_BEYOND_FLASH));
  // In 32 bits 0xFFFFFFFE + 4 wraps to 2, which would pass a plain comparison of the end with the
  // flash size.
  EXPECT_EQ(h.Write(BytesOf(0x11, 4), 0xFFFFFFFE).status, static_cast<uint32_t>(APPLET_STATUS_BEYOND_FLASH));
  // The refused write had 256 bytes that would have fitted. The page still holds zeros, so the
  // range is checked before anything is programmed.
  EXPECT_EQ(h.FlashBytes(flashSize - kPageSize, kPageSize), BytesOf(0x00));
  EXPECT_EQ(h.Run(APPLET_COMMAND_WRITE, kFlashBase, 256, 0).status, static_cast<uint32_t>(APPLET_STATUS_BAD_ARGUMENT));
  // Starts inside SRAM but runs 16 bytes past its top: the end of the source is checked as well as
  // its start.
  EXPECT_EQ(h.Run(APPLET_COMMAND_WRITE, kSramTop - 16, 32, 0).status,
            static_cast<uint32_t>(APPLET_STATUS_BAD_ARGUMENT));
}

// The whole sequence of a programming run: initialise, unlock every region,
// write the image in chunks of the reported buffer size.
TEST(Applet, ProgramsAWholeLockedChipChunkByChunk) {
  for (const char* model : {"sam7s256", "sam7s512"}) {
    ChipConfig config;
    config.allRegionsLocked = true;
    AppletHarness h(model, config);
    h.Initialise();
    const uint32_t regions = h.chip->Model().LockRegions();
    // Needed before the first write, which would otherwise stop with APPLET_STATUS_LOCKED.
    for (uint32_t region = 0; region < regions; ++region) {
      ASSERT_EQ(h.Run(APPLET_COMMAND_UNLOCK, region).status, 0u) << model << " region " << region;
    }
    // The image stops 1000 bytes short of the end, so the last page written is partial: 232 of
    // those bytes are padding and the other 768 are three pages never written.
    const auto image = RandomBytes(h.chip->Model().flashSize - 1000, 6);
    const auto start = h.chip->Clock().Now();
    uint32_t offset = 0;
    while (offset < image.size()) {
      // The buffer size is a multiple of the page size, so each chunk starts on a page boundary
      // and only the last one can end inside a page.
      const uint32_t chunk = std::min<uint32_t>(h.bufferSize, static_cast<uint32_t>(image.size()) - offset);
      const Mailbox m = h.Write(std::span(image).subspan(offset, chunk), offset);
      ASSERT_EQ(m.status, 0u) << model << " offset " << offset;
      ASSERT_EQ(m.arg0, chunk);
      offset += m.arg0;
    }
    EXPECT_EQ(h.FlashBytes(0, static_cast<uint32_t>(image.size())), image) << model;
    EXPECT_EQ(h.FlashBytes(static_cast<uint32_t>(image.size()), 1000), BytesOf(0xFF, 1000)) << model;
    // Device time is the pages' busy time (the applet's polling let it pass) and the applet's
    // own work on each page, tens of microseconds at 48 MHz.
    const auto pages = (image.size() + kPageSize - 1) / kPageSize;
    // On the SAM7S256 the image takes 1021 pages, so the time must be at least 6.126 s and below
    // 1021 * 6.1 ms = 6.2281 s.
    EXPECT_GE(h.chip->Clock().Now() - start, pages * 6ms) << model;
    EXPECT_LT(h.chip->Clock().Now() - start, pages * (6ms + 100us)) << model;
  }
}

}  // namespace
}  // namespace castorel::sim::test

namespace castorel::sim::test {
namespace {

// The flash's CRC-32 as the host computes it.
uint32_t HostChecksum(const AppletHarness& h, uint32_t offset, uint32_t count) {
  // Works on the flash contents directly, so the expected value does not depend on the applet.
  return Crc32(h.chip->Flash().subspan(offset, count));
}

TEST(Applet, ChecksumOfARangeIsTheHostsCrcOnBothChipsForAnyOffsetAndLength) {
  for (const char* model : {"sam7s256", "sam7s512"}) {
    SCOPED_TRACE(model);
    ChipConfig config;
    config.flashImage = RandomBytes(70000, 36);
    AppletHarness h(model, config);
    const uint32_t flash = static_cast<uint32_t>(h.chip->Flash().size());
    struct Range {
      uint32_t offset, count;
    };
    // Empty, odd starts and ends, a plane boundary (512), the last byte, the whole flash.
    for (const Range r : {Range{0, 0}, Range{123, 0}, Range{0, 1}, Range{1, 6}, Range{3, 70001}, Range{255, 258},
                          Range{flash / 2 - 5, 11}, Range{flash - 1, 1}, Range{0, flash}, Range{flash, 0}}) {
      // There is no Initialise in this test: the checksum command works without it.
      const Mailbox m = h.Run(APPLET_COMMAND_CHECKSUM, r.offset, r.count);
      EXPECT_EQ(m.status, 0u) << r.offset << "+" << r.count;
      EXPECT_EQ(m.arg0, HostChecksum(h, r.offset, r.count)) << r.offset << "+" << r.count;
    }
    EXPECT_EQ(h.Run(APPLET_COMMAND_CHECKSUM, 0, 0).arg0, 0u) << "the CRC of no bytes";
    EXPECT_EQ(h.chip->Stats().pagesProgrammed, 0u);

    // Table-driven, a flash of 512 KB takes a tenth of a second or so at 48 MHz.
    const auto before = h.chip->Clock().Now();
    h.Run(APPLET_COMMAND_CHECKSUM, 0, flash);
    const double perByte = std::chrono::duration<double>(h.chip->Clock().Now() - before).count() / flash;
    // For 512 KB the two bounds, 5 and 12 cycles a byte, come to about 0.055 s and 0.131 s.
    EXPECT_GT(perByte, 5 / 48e6);
    EXPECT_LT(perByte, 12 / 48e6);
  }
}

TEST(Applet, PageChecksumsListEveryPageTheRangeTouchesWholeIntoSram) {
  for (const char* model : {"sam7s256", "sam7s512"}) {
    SCOPED_TRACE(model);
    ChipConfig config;
    config.flashImage = RandomBytes(5000, 7);
    AppletHarness h(model, config);
    h.Initialise();
    const uint32_t flash = static_cast<uint32_t>(h.chip->Flash().size());
    struct Range {
      uint32_t offset, count, firstPage, pages;
    };
    // For 300 and 4700 the first page is 300 / 256 = 1 and the last byte, 4999, is in page 19,
    // which makes 19 pages. Two bytes from 255 touch pages 0 and 1.
    for (const Range r : {Range{0, 0, 0, 0}, Range{0, 1, 0, 1}, Range{255, 2, 0, 2}, Range{300, 4700, 1, 19},
                          Range{flash - 256, 256, flash / 256 - 1, 1}, Range{0, flash, 0, flash / 256}}) {
      const uint32_t marker = 0xA5A5A5A5;
      // Written right behind the expected list before the run. For the empty range that is the
      // first word of the buffer, so even a single entry would overwrite it.
      h.chip->Write(h.buffer + r.pages * 4, 4, marker);
      const Mailbox m = h.Run(APPLET_COMMAND_PAGE_CHECKSUMS, r.offset, r.count, h.buffer);
      ASSERT_EQ(m.status, 0u) << r.offset << "+" << r.count;
      ASSERT_EQ(m.arg0, r.pages) << r.offset << "+" << r.count;
      for (uint32_t i = 0; i < r.pages; ++i) {
        // The expected value covers the whole page, even where the range starts or ends inside it.
        ASSERT_EQ(h.chip->Read(h.buffer + i * 4, 4), HostChecksum(h, (r.firstPage + i) * kPageSize, kPageSize))
            << "page " << r.firstPage + i;
      }
      EXPECT_EQ(h.chip->Read(h.buffer + r.pages * 4, 4), marker) << "nothing after the list";
    }
  }
}

TEST(Applet, ChecksumsRefuseRangesBeyondTheFlashAndListsOutsideSram) {
  for (const char* model : {"sam7s256", "sam7s512"}) {
    SCOPED_TRACE(model);
    AppletHarness h(model);
    h.Initialise();
    const uint32_t flash = static_cast<uint32_t>(h.chip->Flash().size());
    const auto beyond = static_cast<uint32_t>(APPLET_STATUS_BEYOND_FLASH);
    const auto bad = static_cast<uint32_t>(APPLET_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(h.Run(APPLET_COMMAND_CHECKSUM, 0, flash + 1).status, beyond);
    EXPECT_EQ(h.Run(APPLET_COMMAND_CHECKSUM, flash, 1).status, beyond);
    // 16 + 0xFFFFFFF8 wraps to 8 in 32 bits, so a check on the sum alone would accept it.
    EXPECT_EQ(h.Run(APPLET_COMMAND_CHECKSUM, 16, 0xFFFFFFF8).status, beyond) << "a count that wraps";
    EXPECT_EQ(h.Run(APPLET_COMMAND_PAGE_CHECKSUMS, flash - 256, 257, h.buffer).status, beyond);
    EXPECT_EQ(h.Run(APPLET_COMMAND_PAGE_CHECKSUMS, 0, 256, 0x00100000).status, bad) << "a list in flash";
    EXPECT_EQ(h.Run(APPLET_COMMAND_PAGE_CHECKSUMS, 0, 256, h.buffer + 2).status, bad) << "an unaligned list";
    EXPECT_EQ(h.Run(APPLET_COMMAND_PAGE_CHECKSUMS, 0, 256, APPLET_LOAD_ADDRESS).status, bad) << "over the applet";
    // The list may fill the data buffer, not the stack below the caller's frames.
    const uint32_t end = h.buffer + h.bufferSize;
    // Each page takes a 4-byte entry: eight need 32 bytes and run past the end by 4, while seven
    // need exactly 28.
    EXPECT_EQ(h.Run(APPLET_COMMAND_PAGE_CHECKSUMS, 0, 8 * 256, end - 28).status, bad) << "past the buffer";
    EXPECT_EQ(h.Run(APPLET_COMMAND_PAGE_CHECKSUMS, 0, 7 * 256, end - 28).status, 0u) << "to the buffer's end";
    // Comes last because the changed ID stays with this chip and the applet refuses it from then
    // on.
    h.chip->SetChipId(0x27280340);
    EXPECT_EQ(h.Run(APPLET_COMMAND_CHECKSUM, 0, 1).status, static_cast<uint32_t>(APPLET_STATUS_UNKNOWN_CHIP));
  }
}

}  // namespace
}  // namespace castorel::sim::test
