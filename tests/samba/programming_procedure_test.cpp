/*
 * Runs the flash programming procedure against a scripted chip, host and COM platform, and checks
 * the result code, the order of calls and the flash contents. Each test builds a fresh Rig,
 * arranges its image, faults or applet answers, and only then calls Run. Chip, host and platform
 * write to one event log, so the order between them can be compared as well as the calls
 * themselves. One helper spells out the full log of a good run; the failure tests look at where
 * the log stops, how the device is let go and which HRESULT is reported.
 */
#include "samba/programming_procedure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "samba/com_error.h"
#include "samba/programming_errors.h"
#include "tests/samba/programming_rig.h"

namespace castorel::testing {
namespace {

// Written to each flash mode register of the chip before the applet is uploaded.
constexpr std::uint32_t kFlashModeValue = 0x00480100;
constexpr std::uint32_t kResetValue = 0xA500000D;
// COM returns this when the thread was already initialised with another concurrency model.
constexpr HResult kRpcChangedMode = static_cast<HResult>(0x80010106);
constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);
constexpr HResult kGenFailure = static_cast<HResult>(0x8007001F);

// What a run must show for one kind of chip. The masked ID is the raw one with the revision and
// SRAM size bits cleared, and both are reported to the host.
struct ChipCase {
  const char* name;
  std::uint32_t rawId;
  std::uint32_t maskedId;
  // One write is expected for each entry, in this order.
  std::vector<std::uint32_t> flashModeRegisters;
  // Each region costs one applet call, so a good run makes 16 or 32 unlock calls before the first
  // chunk.
  std::uint32_t lockRegions;
  std::size_t flashBytes;
};

const ChipCase kSmallChip{"256 KB", kSam7s256, 0x27000940, {kFlashMode0}, 16, 0x40000};
const ChipCase kLargeChip{"512 KB", kSam7s512, 0x27000A40, {kFlashMode0, kFlashMode1}, 32, 0x80000};

// Gives 0 to count - 1, and an empty list for 0. Compared with the unlocked regions, it proves
// that they came in rising order with none skipped or repeated.
std::vector<std::uint32_t> Range(std::uint32_t count) {
  std::vector<std::uint32_t> values(count);
  for (std::uint32_t i = 0; i < count; ++i) values[i] = i;
  return values;
}

// Also requires every byte after the image to be 0xFF, so a write that strays past the end is
// noticed. The image must fit in the flash, or the iterators would run beyond it; call this only
// for images that fit.
bool FlashHoldsImage(const Rig& rig) {
  return std::equal(rig.image.begin(), rig.image.end(), rig.chip.flash.begin()) &&
         std::all_of(rig.chip.flash.begin() + static_cast<std::ptrdiff_t>(rig.image.size()), rig.chip.flash.end(),
                     [](std::uint8_t b) { return b == 0xFF; });
}

// A sum of zero means no register write, no upload and no applet start: the device was only read.
bool NothingWritten(const Rig& rig) {
  return rig.chip.CountOf({"WriteWord"}) + rig.chip.CountOf({"WriteBlock"}) + rig.chip.CountOf({"Go"}) == 0;
}

// The values of the word writes to an address, in order.
std::vector<std::uint32_t> ValuesWrittenTo(const Rig& rig, std::uint32_t address) {
  // The space and @ make the address match as a whole last field of the event.
  const std::string suffix = " @" + Hex(address);
  std::vector<std::uint32_t> values;
  for (const std::string& event : rig.events) {
    if (event.rfind("WriteWord ", 0) == 0 && event.ends_with(suffix)) {
      // "WriteWord " is 10 characters long, so the value's eight hex digits start at index 10:
      // 00001000 there gives 4096.
      values.push_back(static_cast<std::uint32_t>(std::stoul(event.substr(10, 8), nullptr, 16)));
    }
  }
  return values;
}

// The conversation of a successful run, written out call by call from the protocol.
std::vector<std::string> ExpectedSuccessfulRun(const ChipCase& chip, const Rig& rig, HResult lastHr) {
  // Buffer address and size are what the scripted applet reports, so the expectation follows a
  // test that changes them.
  const std::uint32_t buffer = rig.chip.applet.bufferAddress;
  const std::uint32_t bufferSize = rig.chip.applet.bufferSize;
  const auto total = static_cast<std::uint32_t>(rig.image.size());
  std::vector<std::string> e = {"CoInitialize",
                                "Create",
                                "AskDeviceName",
                                "Open \\usb\\ARM0",
                                ReadWordEvent(kChipIdRegister),
                                ChipEvent(chip.rawId, chip.maskedId),
                                "AskFirmware",
                                "ReadApplet"};
  for (std::uint32_t reg : chip.flashModeRegisters) e.push_back(WriteWordEvent(kFlashModeValue, reg));
  // The first applet call is command 0. Reading the command word waits for the applet, the status
  // tells whether it worked, and the last two reads fetch the buffer's address and size, which the
  // chunk writes depend on.
  e.insert(e.end(),
           {WriteBlockEvent(256, kAppletAddress), WriteWordEvent(0, kArg0), WriteWordEvent(0, kCommand), GoEvent(),
            ReadWordEvent(kCommand), ReadWordEvent(kStatus), ReadWordEvent(kArg1), ReadWordEvent(kArg2)});
  for (std::uint32_t region = 0; region < chip.lockRegions; ++region) {
    // Command 5 unlocks the region named in the first argument. The log is compared entry by
    // entry, so the order of these two writes counts as well.
    e.insert(e.end(), {WriteWordEvent(5, kCommand), WriteWordEvent(region, kArg0), GoEvent(), ReadWordEvent(kCommand),
                       ReadWordEvent(kStatus)});
  }
  // This loop assumes that the applet writes each chunk whole. With 10000 bytes and a 4096-byte
  // buffer it gives 4096 at 0, 4096 at 4096 and 1808 at 8192.
  for (std::uint32_t offset = 0; offset < total; offset += bufferSize) {
    const std::uint32_t chunk = std::min(bufferSize, total - offset);
    // The chunk must be in the buffer before command 2 starts. The arguments are buffer address,
    // byte count and flash offset; the first one is read back afterwards as the number of bytes
    // written.
    e.insert(e.end(), {WriteBlockEvent(chunk, buffer), WriteWordEvent(2, kCommand), WriteWordEvent(buffer, kArg0),
                       WriteWordEvent(chunk, kArg1), WriteWordEvent(offset, kArg2), GoEvent(), ReadWordEvent(kCommand),
                       ReadWordEvent(kStatus), ReadWordEvent(kArg0), StepEvent(offset + chunk, total)});
  }
  // The reset goes out while the device is still open. The host hears the result after the object
  // is released but before COM is shut down.
  e.insert(e.end(),
           {WriteWordEvent(kResetValue, kResetControl), "Close 7", "Release", DoneEvent(0, lastHr), "CoUninitialize"});
  return e;
}

TEST(ProgrammingRun, WritesTheImageWithTheWholeConversationOnEachChip) {
  for (const ChipCase& chip : {kSmallChip, kLargeChip}) {
    SCOPED_TRACE(chip.name);
    Rig rig;
    rig.chip.chipId = chip.rawId;
    rig.SetImage(10000);  // two whole chunks and a remainder of 1808

    EXPECT_EQ(rig.Run(), ProgrammingResult::kSuccess);

    // The applet upload is the last call whose HRESULT is kept.
    EXPECT_EQ(rig.doneHr, rig.chip.HrOf({"WriteBlock", kAppletAddress}));
    // The reported HRESULT is passed into the expectation, so the log cannot prove it right; the
    // check above does that.
    EXPECT_EQ(rig.events, ExpectedSuccessfulRun(chip, rig, rig.doneHr));
    EXPECT_TRUE(FlashHoldsImage(rig));
    EXPECT_EQ(rig.chip.unlockedRegions, Range(chip.lockRegions));
    EXPECT_EQ(rig.chip.registers[kResetControl], kResetValue);
  }
}

// The write hooks: a host that holds chunks back and checks the end changes the conversation
// only by the chunks left out, and a failed check ends the run before the reset.
TEST(ProgrammingRun, HostHooksLeaveOutChunksAndAFailedCheckEndsTheRunWithoutReset) {
  // A chunk the host declines is not sent, yet its step is still reported, so progress reaches the
  // full size. The check then runs after the last chunk and before the reset.
  Rig rig;
  rig.SetImage(10000);  // chunks at 0, 4096 and 8192
  // Adds a WriteBegins entry to the log, which the search below uses as its starting point.
  rig.host.logWriteBegins = true;
  // Of the three chunks only the middle one is wanted, which shows that skipping works both before
  // and after a real write.
  rig.host.chunkWanted = [](std::uint32_t offset, std::uint32_t) { return offset == 4096; };
  // Any non-zero code returned here would have to come back from Run; this one is easy to tell
  // from the codes of a device failure.
  rig.host.checkWritten = [] { return static_cast<std::int32_t>(ProgrammingResult::kDeviceDiffers); };

  EXPECT_EQ(rig.Run(), ProgrammingResult::kDeviceDiffers);
  const std::uint32_t buffer = rig.chip.applet.bufferAddress;
  // The last chunk has 10000 - 8192 = 1808 bytes, which the log shows as 00000710. Close follows
  // the failed check directly, with no reset write between.
  std::vector<std::string> write = {"WriteBegins " + Hex(buffer) + " " + Hex(0x1000),
                                    "ChunkWanted 00000000 00001000 no",
                                    StepEvent(4096, 10000),
                                    "ChunkWanted 00001000 00001000 yes",
                                    WriteBlockEvent(4096, buffer),
                                    WriteWordEvent(2, kCommand),
                                    WriteWordEvent(buffer, kArg0),
                                    WriteWordEvent(4096, kArg1),
                                    WriteWordEvent(4096, kArg2),
                                    GoEvent(),
                                    ReadWordEvent(kCommand),
                                    ReadWordEvent(kStatus),
                                    ReadWordEvent(kArg0),
                                    StepEvent(8192, 10000),
                                    "ChunkWanted 00002000 00000710 no",
                                    StepEvent(10000, 10000),
                                    "CheckWritten " + std::to_string(ProgrammingResult::kDeviceDiffers),
                                    "Close 7"};
  const auto begin = std::find(rig.events.begin(), rig.events.end(), write.front());
  // Stops the test if the entry is absent, because the range below must not start at the end of
  // the log.
  ASSERT_NE(begin, rig.events.end());
  // The length is cut to what the log still holds, so a run that ended early fails the comparison
  // instead of reading past the end.
  EXPECT_EQ(std::vector<std::string>(begin, begin + static_cast<std::ptrdiff_t>(
                                                        std::min<std::size_t>(write.size(), rig.events.end() - begin))),
            write);
  // Uses count, as the index operator would create the missing register.
  EXPECT_EQ(rig.chip.registers.count(kResetControl), 0u) << "not reset";
  EXPECT_TRUE(rig.host.resetNotices.empty());
  // The reset stage must not even be announced.
  EXPECT_EQ(rig.host.stages.back(), "write");

  // A check that passes lets the reset follow.
  Rig passing;
  passing.SetImage(10000);
  passing.host.checkWritten = [] { return 0; };
  EXPECT_EQ(passing.Run(), ProgrammingResult::kSuccess);
  EXPECT_EQ(passing.chip.registers[kResetControl], kResetValue);
  EXPECT_TRUE(FlashHoldsImage(passing));
}

// Gives the running totals 1, 2, 3 up to count, as a host sees them when each call writes a single
// byte.
std::vector<std::uint32_t> OneByteSteps(std::uint32_t count) {
  std::vector<std::uint32_t> steps(count);
  for (std::uint32_t i = 0; i < count; ++i) steps[i] = i + 1;
  return steps;
}

// A stage is announced before its work, so a run that fails inside a stage still lists it last. A
// missing applet is found before the upload stage is announced, so that run ends with "identify".
TEST(ProgrammingRun, TellsItsHostEachStageAsItBegins) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> setup;
    std::vector<std::string> stages;
  };
  const std::vector<std::string> all = {"connect", "identify", "upload applet", "unlock", "write", "reset"};
  const Case cases[] = {
      {"whole run", [](Rig&) {}, all},
      {"foreign chip", [](Rig& rig) { rig.chip.chipId = 0x27080740; }, {"connect", "identify"}},
      {"no applet", [](Rig& rig) { rig.platform.readApplet = [] { return std::nullopt; }; }, {"connect", "identify"}},
      {"unlock refused",
       [](Rig& rig) { rig.chip.applet.unlockStatus[3] = 0x17; },
       {"connect", "identify", "upload applet", "unlock"}},
      {"write refused",
       [](Rig& rig) { rig.chip.applet.writeStatus[1] = 0x18; },
       {"connect", "identify", "upload applet", "unlock", "write"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.SetImage(10000);
    c.setup(rig);
    // The result is left unchecked here; only the list of stages matters, and other tests cover
    // the codes.
    rig.Run();
    EXPECT_EQ(rig.host.stages, c.stages);
  }
}

TEST(ProgrammingRun, SplitsTheImageIntoBufferSizedChunksAndFollowsPartialWrites) {
  struct Case {
    const char* name;
    std::size_t imageSize;
    // Takes the chunk's index, from 0, and the bytes offered, and returns how many the applet
    // claims to have written. Left empty, it stands for whole chunks.
    std::function<std::uint32_t(int, std::uint32_t)> bytesWritten;
    // Running totals after each call, not chunk sizes.
    std::vector<std::uint32_t> steps;
  };
  // In the partial case the calls write 1000, 4096, 1, 4096 and the last 807 bytes, so the totals
  // are 1000, 5096, 5097, 9193 and 10000. The procedure must start again from the total, not from
  // the next multiple of the buffer size.
  const Case cases[] = {
      {"remainder last", 10000, {}, {4096, 8192, 10000}},
      {"exact multiple", 8192, {}, {4096, 8192}},
      {"one byte", 1, {}, {1}},
      {"partial chunks",
       10000,
       [](int chunk, std::uint32_t count) { return chunk == 0   ? 1000u
                                                   : chunk == 2 ? 1u
                                                                : count; },
       {1000, 5096, 5097, 9193, 10000}},
      // Any progress is progress: a byte per call still ends with the whole image written.
      {"one byte per call", 600, [](int, std::uint32_t) { return 1u; }, OneByteSteps(600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.SetImage(c.imageSize);
    rig.chip.applet.bytesWritten = c.bytesWritten;

    EXPECT_EQ(rig.Run(), ProgrammingResult::kSuccess);
    EXPECT_EQ(rig.host.stepOffsets, c.steps);
    // Each chunk starts at the flash offset that follows the bytes written so far.
    std::vector<std::uint32_t> offsets = {0};
    // Each total but the last is the next chunk's offset: totals 4096, 8192 and 10000 give offsets
    // 0, 4096 and 8192. The list of steps must not be empty.
    offsets.insert(offsets.end(), c.steps.begin(), c.steps.end() - 1);
    // The first call and the unlocks do not write the third argument, so its writes are the chunk
    // offsets alone.
    EXPECT_EQ(ValuesWrittenTo(rig, kArg2), offsets);
    EXPECT_TRUE(FlashHoldsImage(rig));
    EXPECT_TRUE(
        rig.Logged(StepEvent(static_cast<std::uint32_t>(c.imageSize), static_cast<std::uint32_t>(c.imageSize))));
  }
}

TEST(ProgrammingRun, AnyBufferSizeAndAnyProgressPerCallFinishTheImage) {
  struct Case {
    const char* name;
    std::uint32_t bufferSize;
    std::function<std::uint32_t(int, std::uint32_t)> bytesWritten;
    std::size_t calls;
  };
  // The 128-byte buffer needs 1127 / 128 = 8 calls, seven full ones and one of 104 bytes. At 200
  // bytes per call, 1000 bytes take 5; the last call is offered just the 200 that remain.
  const Case cases[] = {
      {"128-byte buffer", 128, {}, (1000 + 127) / 128},
      {"one-byte buffer", 1, {}, 1000},
      {"200 of 256 bytes per call", 256, [](int, std::uint32_t count) { return count < 200 ? count : 200u; }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.SetImage(1000);
    rig.chip.applet.bufferSize = c.bufferSize;
    rig.chip.applet.bytesWritten = c.bytesWritten;

    EXPECT_EQ(rig.Run(), ProgrammingResult::kSuccess);
    EXPECT_TRUE(FlashHoldsImage(rig));
    EXPECT_EQ(rig.host.stepOffsets.size(), c.calls);
    EXPECT_EQ(rig.chip.registers[kResetControl], kResetValue);
  }
}

TEST(ProgrammingRun, ChecksTheImageSizeAgainstTheChipsFlash) {
  struct Case {
    const ChipCase& chip;
    std::size_t imageSize;
    std::int32_t result;
  };
  // An image that fills the flash exactly is accepted and one byte more is refused. The limit
  // follows the chip that was read: 0x80000 bytes fit the large chip but not the small one.
  const Case cases[] = {
      {kSmallChip, 0x40000, ProgrammingResult::kSuccess},
      {kSmallChip, 0x40001, ProgrammingResult::kImageTooLarge},
      {kSmallChip, 0x80000, ProgrammingResult::kImageTooLarge},
      {kLargeChip, 0x80000, ProgrammingResult::kSuccess},
      {kLargeChip, 0x80001, ProgrammingResult::kImageTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chip.name) + ", image " + Hex(static_cast<std::uint32_t>(c.imageSize)));
    Rig rig;
    rig.chip.chipId = c.chip.rawId;
    rig.SetImage(c.imageSize);

    EXPECT_EQ(rig.Run(), c.result);
    if (c.result == ProgrammingResult::kSuccess) {
      EXPECT_TRUE(FlashHoldsImage(rig));
    } else {
      // The size is checked before the applet is read and before any write, but after the device
      // was opened, so Close is still due.
      EXPECT_TRUE(NothingWritten(rig));
      EXPECT_FALSE(rig.Logged("ReadApplet"));
      EXPECT_TRUE(rig.Logged("Close 7"));
      // The chip ID read was the last call whose HRESULT is kept; a successful Close does not
      // replace it.
      EXPECT_EQ(rig.doneHr, rig.chip.HrOf({"ReadWord", kChipIdRegister}));
    }
  }
}

TEST(ProgrammingRun, AcceptsChipIdsThatDifferOnlyInRevisionOrSramSize) {
  struct Case {
    std::uint32_t rawId;
    std::uint32_t maskedId;
    bool accepted;
  };
  // The mask clears bits 0 to 4 and 16 to 19 and keeps the rest: 0x270F095F becomes 0x27000940 and
  // passes, while 0x275B0940 becomes 0x27500940 and is turned away because a kept bit differs.
  const Case cases[] = {
      {0x27000940, 0x27000940, true},  {0x270D0940, 0x27000940, true},  {0x270B0943, 0x27000940, true},
      {0x270F095F, 0x27000940, true},  {0x270B0A40, 0x27000A40, true},  {0x270B0A4F, 0x27000A40, true},
      {0x27000A5F, 0x27000A40, true},  {0x27000960, 0x27000960, false}, {0x27008940, 0x27008940, false},
      {0x27100940, 0x27100940, false}, {0x275B0940, 0x27500940, false}, {0xA70B0940, 0xA7000940, false},
      {0x270B0B40, 0x27000B40, false}, {0x00000000, 0x00000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("chip ID " + Hex(c.rawId));
    Rig rig;
    rig.chip.chipId = c.rawId;
    rig.SetImage(100);

    EXPECT_EQ(rig.Run(), c.accepted ? ProgrammingResult::kSuccess : ProgrammingResult::kChipNotAccepted);
    // The host hears of every chip read, turned away or not.
    EXPECT_TRUE(rig.Logged(ChipEvent(c.rawId, c.maskedId)));
    if (!c.accepted) {
      // A foreign chip ends the run before the host is even asked for an image.
      EXPECT_FALSE(rig.Logged("AskFirmware"));
      EXPECT_TRUE(NothingWritten(rig));
      EXPECT_TRUE(rig.Logged("Close 7"));
      EXPECT_EQ(rig.doneHr, rig.chip.HrOf({"ReadWord", kChipIdRegister}));
    }
  }
}

TEST(ProgrammingRun, EndsBeforeWritingWithoutImageOrApplet) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> arrange;
    std::int32_t result;
    // The image is checked first, so without one the applet is never requested.
    bool appletAsked;
  };
  // The applet starts at 0x00202000 and SRAM ends at 0x00210000, which leaves 0xE000 bytes; 0xE001
  // is one too many.
  const Case cases[] = {
      {"no image", [](Rig& r) { r.host.firmware = nullptr; }, ProgrammingResult::kNoFirmware, false},
      {"image of no bytes", [](Rig& r) { r.SetImage(0); }, ProgrammingResult::kNoFirmware, false},
      {"applet unreadable", [](Rig& r) { r.platform.readApplet = [] { return std::nullopt; }; },
       ProgrammingResult::kAppletMissing, true},
      {"applet empty", [](Rig& r) { r.applet.clear(); }, ProgrammingResult::kAppletMissing, true},
      {"applet larger than SRAM above its address", [](Rig& r) { r.applet.resize(0xE001); },
       ProgrammingResult::kAppletMissing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.arrange(rig);

    EXPECT_EQ(rig.Run(), c.result);
    EXPECT_EQ(rig.Logged("ReadApplet"), c.appletAsked);
    EXPECT_TRUE(NothingWritten(rig));
    EXPECT_EQ(rig.Tail(4),
              (std::vector<std::string>{"Close 7", "Release", DoneEvent(c.result, rig.doneHr), "CoUninitialize"}));
    EXPECT_EQ(rig.doneHr, rig.chip.HrOf({"ReadWord", kChipIdRegister}));
  }
}

// Here the COM call itself succeeds and the device's own code is non-zero. The run must return
// that code unchanged and still close the device, even when the number equals one of the
// procedure's own results.
TEST(ProgrammingRun, DeviceErrorCodeStopsTheRunAtOnceAndClosesTheDevice) {
  struct Case {
    const char* name;
    const ChipCase& chip;
    // Name, address and which occurrence of that call fails, counted from 1.
    CallMatch call;
    std::int32_t code;
    // The call whose HRESULT the host must be given. After the applet upload, successful calls no
    // longer update it.
    CallMatch lastHrFrom;
  };
  const CallMatch upload{"WriteBlock", kAppletAddress};
  // Occurrences count across stages. The first argument is written once for the first applet call
  // and once per region, so its fourth write belongs to region 2; the third Go belongs to region
  // 1.
  const Case cases[] = {
      {"chip ID read", kSmallChip, {"ReadWord", kChipIdRegister}, 0x31, {"ReadWord", kChipIdRegister}},
      {"flash mode 0", kSmallChip, {"WriteWord", kFlashMode0}, 0x32, {"WriteWord", kFlashMode0}},
      {"flash mode 1", kLargeChip, {"WriteWord", kFlashMode1}, 0x33, {"WriteWord", kFlashMode1}},
      {"applet upload", kSmallChip, upload, 0x34, upload},
      {"init argument", kSmallChip, {"WriteWord", kArg0, 1}, 0x35, upload},
      {"init Go, code like a COM error", kSmallChip, {"Go", kAppletAddress, 1}, ProgrammingResult::kComError, upload},
      {"init command read", kSmallChip, {"ReadWord", kCommand, 1}, 0x36, upload},
      {"init status read", kSmallChip, {"ReadWord", kStatus, 1}, 0x37, upload},
      {"buffer size read", kSmallChip, {"ReadWord", kArg2, 1}, 0x38, upload},
      {"unlock region 2 index, code like a size error",
       kSmallChip,
       {"WriteWord", kArg0, 4},
       ProgrammingResult::kImageTooLarge,
       upload},
      {"unlock region 1 Go", kLargeChip, {"Go", kAppletAddress, 3}, ProgrammingResult::kNoFirmware, upload},
      {"second chunk upload", kSmallChip, {"WriteBlock", 0x00204000, 2}, 0x39, upload},
      {"first chunk offset", kSmallChip, {"WriteWord", kArg2, 1}, 0x3A, upload},
      {"first chunk bytes written", kSmallChip, {"ReadWord", kArg0, 1}, 0xE001, upload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.chip.chipId = c.chip.rawId;
    // A success HRESULT together with an error code is what sets these cases apart from COM
    // errors.
    rig.chip.faults = {{c.call, kSOk, c.code}};

    EXPECT_EQ(rig.Run(), c.code);
    ASSERT_GE(rig.chip.calls.size(), 2u);
    // The failing call is the last one before Close.
    const CallRecord& last = rig.chip.calls[rig.chip.calls.size() - 2];
    EXPECT_EQ(last.name, c.call.name);
    // Finding no more than the failing occurrence shows that the call was not tried again.
    EXPECT_EQ(rig.chip.CountOf(c.call), c.call.occurrence);
    EXPECT_EQ(rig.chip.calls.back().name, "Close");
    EXPECT_EQ(rig.chip.registers.count(kResetControl), 0u);
    EXPECT_EQ(rig.doneHr, rig.chip.HrOf(c.lastHrFrom));
    // A chip ID that could not be read is not reported.
    const bool chipReadFailed = c.call.name == "ReadWord" && c.call.address == kChipIdRegister;
    EXPECT_EQ(rig.Logged(ChipEvent(c.chip.rawId, c.chip.maskedId)), !chipReadFailed);
  }
}

TEST(ProgrammingRun, AppletStatusStopsAtTheFailingCommand) {
  struct Case {
    const char* name;
    const ChipCase& chip;
    std::function<void(AppletScript&)> script;
    std::uint32_t status;
    // Includes the refused region, since the chip records it before the status is read: a refusal
    // at region 7 counts 8.
    std::uint32_t regionsUnlocked;
    int chunksSent;
  };
  const Case cases[] = {
      {"initialise", kSmallChip, [](AppletScript& a) { a.initStatus = 9; }, 9, 0, 0},
      {"unlock region 0", kSmallChip, [](AppletScript& a) { a.unlockStatus[0] = 0x11; }, 0x11, 1, 0},
      {"unlock region 7", kSmallChip, [](AppletScript& a) { a.unlockStatus[7] = 0x11; }, 0x11, 8, 0},
      {"unlock region 31", kLargeChip, [](AppletScript& a) { a.unlockStatus[31] = 2; }, 2, 32, 0},
      {"write chunk 0", kSmallChip, [](AppletScript& a) { a.writeStatus[0] = 0x12; }, 0x12, 16, 1},
      {"write last chunk", kLargeChip, [](AppletScript& a) { a.writeStatus[2] = 0xF003; }, 0xF003, 32, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.chip.chipId = c.chip.rawId;
    c.script(rig.chip.applet);

    EXPECT_EQ(rig.Run(), static_cast<std::int32_t>(c.status));
    EXPECT_EQ(rig.chip.unlockedRegions, Range(c.regionsUnlocked));
    EXPECT_EQ(rig.chip.CountOf({"WriteBlock", rig.chip.applet.bufferAddress}), c.chunksSent);
    // The refused chunk was sent but gives no step, so there is one step fewer than chunks. The
    // max keeps 0 - 1 from turning into a huge unsigned number.
    EXPECT_EQ(rig.host.stepOffsets.size(), static_cast<std::size_t>(std::max(c.chunksSent - 1, 0)));
    EXPECT_EQ(rig.chip.registers.count(kResetControl), 0u);
    EXPECT_TRUE(rig.Logged("Close 7"));
    EXPECT_EQ(rig.doneHr, rig.chip.HrOf({"WriteBlock", kAppletAddress}));
  }
}

// A count of zero would repeat the same offset for ever, and a count above the chunk would skip
// bytes that were never written.
TEST(ProgrammingRun, RejectsWriteCountsThatWouldLoopOrSkipBytes) {
  struct Case {
    const char* name;
    std::function<std::uint32_t(int, std::uint32_t)> bytesWritten;
    std::int32_t result;
    std::vector<std::uint32_t> steps;
  };
  // The last chunk has 1808 bytes, so 1809 is refused although it is far below the buffer size:
  // the limit is the chunk sent, not the buffer.
  const Case cases[] = {
      {"nothing written",
       [](int chunk, std::uint32_t count) { return chunk == 1 ? 0u : count; },
       ProgrammingResult::kAppletWroteNothing,
       {4096}},
      {"more than the chunk",
       [](int, std::uint32_t count) { return count + 1; },
       ProgrammingResult::kAppletWroteTooMuch,
       {}},
      {"more than remains",
       [](int chunk, std::uint32_t count) { return chunk == 2 ? 1809u : count; },
       ProgrammingResult::kAppletWroteTooMuch,
       {4096, 8192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.SetImage(10000);
    rig.chip.applet.bytesWritten = c.bytesWritten;

    EXPECT_EQ(rig.Run(), c.result);
    EXPECT_EQ(rig.host.stepOffsets, c.steps);
    EXPECT_EQ(rig.chip.registers.count(kResetControl), 0u);
    EXPECT_EQ(rig.Tail(4),
              (std::vector<std::string>{"Close 7", "Release", DoneEvent(c.result, rig.doneHr), "CoUninitialize"}));
  }
}

// The buffer may touch the applet's end and the end of SRAM but not cross either, and must not be
// empty.
TEST(ProgrammingRun, AcceptsOnlyABufferInSramAboveTheApplet) {
  // The rig's applet is 256 bytes, so it ends at 0x00202100; SRAM ends at 0x00210000.
  struct Case {
    std::uint32_t address;
    std::uint32_t size;
    bool accepted;
  };
  // 0x0020F000 + 0x1000 ends exactly at 0x00210000 and is accepted, 0x1001 is not. 0x00204000 +
  // 0xFFFFFFFF wraps in 32 bits to 0x00203FFF, so a plain check of the sum against the end would
  // let it through.
  const Case cases[] = {
      {0x00202100, 0x1000, true},      {0x0020F000, 0x1000, true},  {0x0020FFFF, 1, true},
      {0x00204000, 0, false},          {0x00202000, 0x1000, false}, {0x002020FF, 0x1000, false},
      {0x0020F000, 0x1001, false},     {0x00210000, 0x10, false},   {0x001FF000, 0x1000, false},
      {0x00204000, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("buffer " + Hex(c.address) + " size " + Hex(c.size));
    Rig rig;
    rig.SetImage(5000);
    rig.chip.applet.bufferAddress = c.address;
    rig.chip.applet.bufferSize = c.size;

    const std::int32_t result = rig.Run();
    if (c.accepted) {
      EXPECT_EQ(result, ProgrammingResult::kSuccess);
      EXPECT_TRUE(FlashHoldsImage(rig));
    } else {
      EXPECT_EQ(result, ProgrammingResult::kAppletBufferInvalid);
      EXPECT_TRUE(rig.chip.unlockedRegions.empty());
      // The buffer's size is the last thing read, and the run ends there without unlocking
      // anything.
      EXPECT_EQ(rig.Tail(5), (std::vector<std::string>{ReadWordEvent(kArg2), "Close 7", "Release",
                                                       DoneEvent(result, rig.doneHr), "CoUninitialize"}));
    }
  }
}

// By now the flash holds the image, yet the run does not count as a success: the code of the reset
// write is returned after the usual close.
TEST(ProgrammingRun, ResetWritesErrorCodeIsTheResult) {
  Rig rig;
  rig.chip.faults = {{{"WriteWord", kResetControl}, kSOk, 0x44}};

  EXPECT_EQ(rig.Run(), 0x44);
  EXPECT_TRUE(FlashHoldsImage(rig));
  EXPECT_EQ(rig.Tail(5), (std::vector<std::string>{WriteWordEvent(kResetValue, kResetControl), "Close 7", "Release",
                                                   DoneEvent(0x44, rig.doneHr), "CoUninitialize"}));
}

// Unlike a device error code, a failed HRESULT means that no further call is made on the object,
// not even Close; it is only released. The failing call's HRESULT reaches the host, also from
// calls whose success would not be kept.
TEST(ProgrammingRun, ComErrorEndsTheRunWithItsHresultAndWithoutClose) {
  struct Case {
    const char* name;
    Fault fault;
  };
  // The flash mode case fails in both ways at once and the HRESULT wins. The fifth Go is the
  // unlock of region 3, and the second read of the first argument follows the second chunk.
  const Case cases[] = {
      {"Open", {{"Open"}, kEFail}},
      {"chip ID read", {{"ReadWord", kChipIdRegister}, kEInvalidArg}},
      {"flash mode write, also with an error code", {{"WriteWord", kFlashMode0}, kGenFailure, 0x99}},
      {"applet upload", {{"WriteBlock", kAppletAddress}, kEFail}},
      {"unlock Go", {{"Go", kAppletAddress, 5}, kGenFailure}},
      {"bytes-written read", {{"ReadWord", kArg0, 2}, kEPointer}},
      {"reset write", {{"WriteWord", kResetControl}, kGenFailure}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.chip.faults = {c.fault};

    EXPECT_EQ(rig.Run(), ProgrammingResult::kComError);
    EXPECT_EQ(rig.doneHr, c.fault.hr);
    EXPECT_EQ(rig.chip.calls.back().name, c.fault.call.name) << "no call after the failing one";
    EXPECT_FALSE(rig.Logged("Close 7"));
    EXPECT_EQ(rig.Tail(3), (std::vector<std::string>{"Release", DoneEvent(ProgrammingResult::kComError, c.fault.hr),
                                                     "CoUninitialize"}));
  }
}

// Close comes after the reset, so its failure changes the result although the image is already in
// the flash.
TEST(ProgrammingRun, FailingCloseIsAComErrorToo) {
  Rig rig;
  rig.chip.faults = {{{"Close"}, kEFail}};

  EXPECT_EQ(rig.Run(), ProgrammingResult::kComError);
  EXPECT_EQ(rig.doneHr, kEFail);
  EXPECT_TRUE(FlashHoldsImage(rig));
}

// Each step is undone only if it took place: no CoUninitialize after a failed CoInitialize, and no
// Release without an object. The device name is asked for only after creation has succeeded.
TEST(ProgrammingRun, EndsBeforeTheDeviceWhenComOrTheObjectIsMissing) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> arrange;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"COM initialisation fails",
       [](Rig& r) { r.platform.initHr = kRpcChangedMode; },
       {"CoInitialize", DoneEvent(ProgrammingResult::kComInitFailed, kRpcChangedMode)}},
      {"creation fails",
       [](Rig& r) { r.platform.creation = FakePlatform::Creation::kFails; },
       {"CoInitialize", "Create", DoneEvent(ProgrammingResult::kComError, kClassNotRegistered), "CoUninitialize"}},
      {"object without the interface",
       [](Rig& r) { r.platform.creation = FakePlatform::Creation::kEmpty; },
       {"CoInitialize", "Create", "AskDeviceName", DoneEvent(ProgrammingResult::kComError, kEPointer),
        "CoUninitialize"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.arrange(rig);

    // The result needs no check of its own, as the Done entry in the expected log carries it.
    rig.Run();
    EXPECT_EQ(rig.events, c.events);
  }
}

// Exceptions from the host or platform do not leave Run. A ProgrammingFailure keeps its own code,
// bad_alloc becomes kOutOfMemory and the runtime_error becomes kInternalFailure.
TEST(ProgrammingRun, FailuresOfHostOrPlatformGetTheirOwnCodes) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> arrange;
    std::int32_t result;
    bool deviceOpened;
  };
  const Case cases[] = {
      {"device name does not convert",
       [](Rig& r) {
         r.host.onAskDeviceName = [] {
           throw ProgrammingFailure(ProgrammingResult::kDeviceNameUnconvertible, "no ANSI form");
         };
       },
       ProgrammingResult::kDeviceNameUnconvertible, false},
      {"no memory for the applet",
       [](Rig& r) {
         r.platform.readApplet = []() -> std::optional<std::vector<std::uint8_t>> { throw std::bad_alloc(); };
       },
       ProgrammingResult::kOutOfMemory, true},
      {"progress notice fails", [](Rig& r) { r.host.onStep = [] { throw std::runtime_error("post failed"); }; },
       ProgrammingResult::kInternalFailure, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.arrange(rig);

    EXPECT_EQ(rig.Run(), c.result);
    // Close is due only if Open was reached. The device name is asked for before that, so a name
    // that fails to convert leads to Release alone.
    EXPECT_EQ(rig.Logged("Close 7"), c.deviceOpened);
    EXPECT_TRUE(rig.Logged("Release"));
    EXPECT_EQ(rig.chip.registers.count(kResetControl), 0u);
    if (!c.deviceOpened) {
      EXPECT_EQ(rig.doneHr, rig.platform.initHr) << "CoInitialize's result stands";
    }
  }
}

// A host without a device name does not stop the run; the log shows Open followed by nothing.
TEST(ProgrammingRun, NullDeviceNameOpensTheEmptyName) {
  Rig rig;
  rig.host.deviceName = std::nullopt;

  EXPECT_EQ(rig.Run(), ProgrammingResult::kSuccess);
  EXPECT_TRUE(rig.Logged("Open "));
}

}  // namespace
}  // namespace castorel::testing
