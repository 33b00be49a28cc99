// The monitor's command interpreter fed byte streams as a host sends them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "sim/monitor_session.h"
#include "tests/sim/chip_test_support.h"
#include "tests/sim/test_support.h"

namespace castorel::sim::test {
namespace {

using namespace std::chrono_literals;

// Feeds command bytes to a monitor session and checks the replies, the chip's memory and the
// emulated clock. The harness joins a chip, a sink that collects the replies in one string, and
// the session that runs commands on the one and answers into the other. The first tests cover
// parsing, modes and read lengths, the next ones the command limit and the corrupted upload, and
// most of the rest what commands cost in device time. Since the session keeps its state between
// calls of Feed, a command or its data may be split anywhere.
class RecordingSink : public ReplySink {
 public:
  bool Send(std::span<const uint8_t> bytes) override {
    // A transfer that would pass the limit is refused whole, so received holds only complete
    // transfers and never grows beyond failAfter.
    if (failAfter && received.size() + bytes.size() > *failAfter) return false;
    received.append(bytes.begin(), bytes.end());
    return true;
  }
  std::string received;
  std::optional<size_t> failAfter;
};

// Only a view of the text. A temporary string lives until the end of the full expression, which is
// enough for a call of Feed, but the span must not be kept after it.
std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Payload bytes that look like command syntax must be taken as data.
const std::string kPayload = std::string("#N#\n\r\x80w1", 8);

// Thirteen commands. They mix upper and lower case digits, an address without leading zeros and
// reads without a size, and the payload follows its S command directly.
const std::string kScript = std::string("N#") + "V#" + "w00000000,4#" + "S00202000,00000008#" + kPayload +
                            "w00202000,4#" + "R00202001,00000007#" + "o202000,4#" + "h00202002,#" +
                            "W00202010,DEADBEEF#" + "H00202014,1234#" + "O00202016,ab#" + "w00202014,4#" +
                            "wfffff240,4#";

// Only N, V and the reads answer. The word 0x00AB1234 is put together by two writes: H stores
// 0x1234 in the lower half and O stores 0xAB in the third byte.
const std::string kExpectedReplies = std::string("\n\r") + std::string(kMonitorVersion) + "\n\r" +
                                     LittleEndian32(kBranchToSelfWord) + kPayload.substr(0, 4) + kPayload.substr(1, 7) +
                                     kPayload.substr(0, 1) + kPayload.substr(2, 2) + LittleEndian32(0x00AB1234) +
                                     LittleEndian32(0x270B0940);

struct Harness {
  std::unique_ptr<Chip> chip = MakeChip("sam7s256");
  RecordingSink sink;
  // Has to stay the last member: members are built in the order of declaration, and the session is
  // given the chip and the sink.
  MonitorSession session{*chip, sink};
};

TEST(MonitorSession, SameRepliesWhateverTheChunking) {
  std::mt19937 random(1234);
  const std::vector<std::string> names = {"one chunk", "byte by byte", "random chunks"};
  for (const std::string& name : names) {
    Harness h;
    if (name == "one chunk") {
      h.session.Feed(AsBytes(kScript));
    } else {
      size_t at = 0;
      while (at < kScript.size()) {
        // Random chunks are 1 to 23 bytes long. The last one may reach past the script, where
        // substr cuts it off and the loop ends.
        const size_t length = name == "byte by byte" ? 1 : 1 + random() % 23;
        h.session.Feed(AsBytes(kScript.substr(at, length)));
        at += length;
      }
    }
    EXPECT_EQ(h.sink.received, kExpectedReplies) << name;
    EXPECT_EQ(h.chip->Read(0x00202010, 4), 0xDEADBEEFu) << name;
    EXPECT_EQ(h.chip->Stats().commands, 13u) << name;
    EXPECT_EQ(h.chip->Stats().bytesIn, kScript.size()) << name;
    EXPECT_EQ(h.chip->Stats().bytesOut, kExpectedReplies.size()) << name;
  }
}

TEST(MonitorSession, TerminalModeFormatsRepliesAndPrompts) {
  Harness h;
  h.chip->Write(0x00202000, 4, 0x0000BEEF);
  // W stores a whole word, so 1 replaces 0xBEEF and o then reads 0x01. N# goes back to binary, and
  // the last read answers with four raw bytes and no prompt.
  h.session.Feed(AsBytes("T#w00202000,4#W00202000,1#o00202000,#V#T#N#w00202000,4#"));
  EXPECT_EQ(h.sink.received, std::string("\n\r>") + "0x0000BEEF\n\r>" + "\n\r>" + "0x01\n\r>" +
                                 std::string(kMonitorVersion) + "\n\r>" + "\n\r\n\r>" + "\n\r" + LittleEndian32(1));
}

TEST(MonitorSession, VersionReplyIsTheOneSetOrNothingAtAll) {
  Harness h;
  h.session.SetVersionReply("SAM-BA\r\n>");
  h.session.Feed(AsBytes("V#T#V#"));
  // The text is sent exactly as set. In terminal mode V# adds only the prompt character, without a
  // line end of its own, hence the two > in a row.
  EXPECT_EQ(h.sink.received, std::string("SAM-BA\r\n>") + "\n\r>" + "SAM-BA\r\n>>");
  Harness none;
  none.session.SetVersionReply("");
  none.session.Feed(AsBytes("V#wfffff240,4#"));
  EXPECT_EQ(none.sink.received, LittleEndian32(0x270B0940)) << "no reply, and the next command answers";
  EXPECT_EQ(none.chip->Stats().roundTrips, 1u) << "a V# that answers nothing costs no round trip";
}

TEST(MonitorSession, MalformedCommandsAreIgnoredAndDoNotDisturbTheNext) {
  Harness h;
  const std::string tooLong = "w" + std::string(100, '0') + "#";
  // An unknown letter, a command of over 100 characters, a digit that is not hexadecimal and a
  // bare line end come before one good read. Only that read is counted and answered.
  h.session.Feed(AsBytes("X12#" + tooLong + "w0020200G,4#" + "\r\n" + "wFFFFF240,4#"));
  EXPECT_EQ(h.sink.received, LittleEndian32(0x270B0940));
  EXPECT_EQ(h.chip->Stats().commands, 1u);
}

TEST(MonitorSession, ReadOfAnyLengthSendsExactlyThatMany) {
  Harness h;
  // 0x50003 is not a multiple of 64, so the read is sent in full.
  const uint32_t length = 0x40000 + 0x10000 + 3;  // all of flash, all of SRAM, beyond
  h.session.Feed(AsBytes("R00100000,00050003#"));
  ASSERT_EQ(h.sink.received.size(), length);
  EXPECT_EQ(static_cast<uint8_t>(h.sink.received[0]), 0xFF);
  EXPECT_EQ(h.sink.received.substr(0x50000), std::string(3, '\0'));
}

TEST(MonitorSession, ReadStopsWhenTheHostGoesAway) {
  Harness h;
  h.sink.failAfter = 10000;
  h.session.Feed(AsBytes("R00100000,00040000#"));
  EXPECT_LE(h.sink.received.size(), 10000u);
  // The sink accepts data again, so the next reply shows that the session gave up the read and is
  // ready for another command.
  h.sink.failAfter.reset();
  h.session.Feed(AsBytes("wFFFFF240,4#"));
  EXPECT_EQ(h.sink.received.substr(h.sink.received.size() - 4), LittleEndian32(0x270B0940));
}

TEST(MonitorSession, ReadsOfAMultipleOf64BytesLoseTheirLastByte) {
  struct Case {
    uint32_t length;
    size_t sent;
  };
  // Only 64, 192, 0x100 and 0x40000 are multiples of 64. Even the longest of them loses a single
  // byte at its very end, not one for every 64.
  const Case cases[] = {{20, 20},   {32, 32},     {33, 33},      {63, 63},       {64, 63},          {65, 65},
                        {192, 191}, {0xFF, 0xFF}, {0x100, 0xFF}, {16383, 16383}, {0x40000, 0x3FFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Harness h;
    char command[32];
    std::snprintf(command, sizeof command, "R00100000,%08X#", c.length);
    h.session.Feed(AsBytes(std::string(command) + "wFFFFF240,4#"));
    ASSERT_EQ(h.sink.received.size(), c.sent + 4);
    EXPECT_EQ(h.sink.received.substr(c.sent), LittleEndian32(0x270B0940)) << "the next reply follows at once";
  }
}

TEST(MonitorSession, CommandLimitStopsExecutionAfterTheLastDataByte) {
  Harness h;
  h.session.SetCommandLimit(2);
  // The S command is the second and reaches the limit, but it counts as finished only when its
  // four data bytes are in. The w behind them is ignored although it arrives in the same chunk.
  h.session.Feed(AsBytes("N#S00202000,4#AB"));
  EXPECT_FALSE(h.session.LimitReached()) << "upload data still pending";
  h.session.Feed(AsBytes("CDw00202000,4#"));
  EXPECT_TRUE(h.session.LimitReached());
  EXPECT_EQ(h.sink.received, "\n\r") << "nothing after the limit answers";
  EXPECT_EQ(h.chip->Read(0x00202000, 4), 0x44434241u);
}

TEST(MonitorSession, CorruptUploadFlipsOneBitOfTheNthDataTransferOnly) {
  Harness h;
  h.session.SetCorruptUpload(2);
  // An applet upload does not count; the second data transfer arrives in two pieces.
  h.session.Feed(AsBytes("S00202000,4#AAAAS00204000,4#BBBBS00205000,6#CC"));
  h.session.Feed(AsBytes("CCCCS00206000,4#DDDD"));
  EXPECT_EQ(h.chip->Read(0x00202000, 4), 0x41414141u);
  EXPECT_EQ(h.chip->Read(0x00204000, 4), 0x42424242u);
  // 0x43 with bit 0 flipped is 0x42. Byte 3 is the top one of a little-endian word.
  EXPECT_EQ(h.chip->Read(0x00205000, 4), 0x42434343u) << "bit 0 of the middle byte (3 of 0-5)";
  EXPECT_EQ(h.chip->Read(0x00205004, 2), 0x4343u);
  EXPECT_EQ(h.chip->Read(0x00206000, 4), 0x44444444u);
}

TEST(MonitorSession, GoRunsUploadedCodeSilentlyWithoutARoundTrip) {
  Harness h;
  // mov r0, #0x2A; ldr r1, [pc, #4]; str r0, [r1]; bx lr; .word 0x202100
  const std::string code = LittleEndian32(0xE3A0002A) + LittleEndian32(0xE59F1004) + LittleEndian32(0xE5810000) +
                           LittleEndian32(0xE12FFF1E) + LittleEndian32(0x00202100);
  h.session.Feed(AsBytes("S00202000,14#" + code + "G00202000#"));
  EXPECT_EQ(h.sink.received, "");
  EXPECT_EQ(h.chip->Read(0x00202100, 4), 0x2Au);
  // Only the 20 bytes of code (five words) and the run itself take time.
  EXPECT_EQ(h.chip->Clock().Now(), UsbTransferTime(20) + h.chip->Stats().coreTime) << "the host waits for no reply";
  EXPECT_GT(h.chip->Stats().coreTime, 0ns) << "the code's own time is charged";
}

TEST(MonitorSession, OnlyCommandsThatAnswerCostARoundTrip) {
  struct Case {
    const char* script;
    uint64_t roundTrips;
  };
  // mov r0, #0; bx lr
  const std::string code = LittleEndian32(0xE3A00000) + LittleEndian32(0xE12FFF1E);
  const Case cases[] = {
      {"N#", 1},
      {"V#", 1},
      {"w00202000,4#", 1},
      {"h00202000,#", 1},
      {"o00202000,#", 1},
      {"R00202000,8#", 1},
      {"W00202000,1#", 0},
      {"H00202000,1#", 0},
      {"O00202000,1#", 0},
      {"G00202000#", 0},
      // Terminal mode prompts after every command: one round trip each, Go included.
      {"T#W00202000,1#G00202000#w00202000,4#", 4},
  };
  for (const Case& c : cases) {
    Harness h;
    // Placed in memory directly, so no upload adds to the time. In the terminal script W then
    // replaces the first instruction with 0x00000001, an AND that can only change r0, so G still
    // reaches the bx lr behind it.
    h.chip->WriteBlock(0x00202000, AsBytes(code));
    h.session.Feed(AsBytes(c.script));
    EXPECT_EQ(h.chip->Stats().roundTrips, c.roundTrips) << c.script;
    EXPECT_EQ(h.chip->Clock().Now(), c.roundTrips * 1ms + h.chip->Stats().transferTime + h.chip->Stats().coreTime)
        << c.script;
  }
}

TEST(MonitorSession, SessionTimeRunsFromTheFirstCommandToTheLastReply) {
  Harness h;
  h.chip->Clock().Advance(5ms);  // the device waited before the host came
  h.session.Feed(AsBytes("wFFFFF240,4#W00202000,0#"));
  h.session.Feed(AsBytes("S00202000,4C0#" + std::string(1216, 'x')));
  // 1216 bytes is a multiple of 64: the read sends one byte less.
  h.session.Feed(AsBytes("R00202000,4C0#W00202000,0#S00202000,4C0#" + std::string(1216, 'x')));
  const auto readTime = UsbTransferTime(1215);
  // After the 5 ms wait come two round trips of 1 ms, two uploads of 1 ms and the read's own data.
  EXPECT_EQ(h.chip->Clock().Now(), 5ms + 4ms + readTime);
  // Runs from 5 ms to the end of the read's reply: two round trips, one upload and the read. The
  // second upload comes after the last reply and is left out.
  EXPECT_EQ(h.chip->Stats().SessionTime(), 3ms + readTime) << "neither the wait before nor the upload after counts";
  EXPECT_EQ(h.chip->Stats().roundTrips, 2u);
  EXPECT_EQ(h.chip->Stats().transferTime, 2ms + readTime);
}

TEST(MonitorSession, DeviceTimeCountsRoundTripsAndBulkData) {
  Harness h;
  h.session.Feed(AsBytes("wFFFFF240,4#W00202000,0#"));
  EXPECT_EQ(h.chip->Clock().Now(), 1ms) << "writes need no reply";
  h.session.Feed(AsBytes("S00202000,4C0#" + std::string(1216, 'x')));
  EXPECT_EQ(h.chip->Clock().Now(), 2ms) << "1216 bytes at 1.216 MB/s";
  // 0x4C1 is 1217, one more than a multiple of 64, so no byte is dropped and the full length is
  // charged.
  h.session.Feed(AsBytes("R00202000,4C1#"));
  EXPECT_EQ(h.chip->Clock().Now(), 3ms + UsbTransferTime(1217));
}

TEST(MonitorSession, ResetReturnsTheMonitorToBinaryMode) {
  Harness h;
  // The write to the reset register is still answered with a terminal prompt. The read after it
  // gets four raw bytes, because the reset has ended terminal mode.
  h.session.Feed(AsBytes("T#WFFFFFD00,A500000D#wFFFFF240,4#"));
  EXPECT_EQ(h.sink.received, std::string("\n\r>") + "\n\r>" + LittleEndian32(0x270B0940));
  EXPECT_FALSE(h.session.TerminalMode());
}

}  // namespace
}  // namespace castorel::sim::test
