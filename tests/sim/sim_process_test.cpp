// castorel-sim as a process, reached over its pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/sim/test_support.h"

namespace castorel::sim::test {
namespace {

// Sends a four-byte read and returns the raw reply, lowest byte first, ready to compare with
// LittleEndian32(). Earlier replies must have been received already, or their leftover bytes are
// taken for the word; on a timeout the string is shorter than four.
std::string ReadWord(SerialClient& client, uint32_t address) {
  char command[32];
  std::snprintf(command, sizeof command, "w%08X,4#", address);
  client.Send(command);
  return client.Receive(4);
}

TEST(SimProcess, AnnouncesTheLinkAndAnswersAsTheChosenChip) {
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s512", {"--chip-id", "0x270B0A4F", "--locked"})) << sim.Error();
  EXPECT_TRUE(std::filesystem::is_symlink(sim.Link()));
  EXPECT_EQ(std::filesystem::read_symlink(sim.Link()).string().rfind("/dev/pts/", 0), 0u);

  SerialClient client(sim.Link().string());
  ASSERT_TRUE(client.IsOpen());
  client.Send("N#");
  EXPECT_EQ(client.Receive(2), "\n\r");
  EXPECT_EQ(ReadWord(client, 0xFFFFF240), LittleEndian32(0x270B0A4F));
  EXPECT_EQ(ReadWord(client, 0), LittleEndian32(0xEAFFFFFE));
  EXPECT_EQ(ReadWord(client, 0xFFFFFF68), LittleEndian32(0xFFFF0001)) << "all regions of EFC0 locked, ready";
  EXPECT_EQ(ReadWord(client, 0xFFFFFF78), LittleEndian32(0xFFFF0001)) << "all regions of EFC1 locked, ready";
}

TEST(SimProcess, StopSignalWritesDumpAndReportAndRemovesTheLink) {
  TempDir images;
  // 3000 bytes leave most of the 256 KiB flash unfilled, so the dump shows both the image and the
  // rest behind it. The pattern repeats only every 256 bytes, so data shifted by a few bytes would
  // not match.
  std::vector<uint8_t> image(3000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  WriteBinaryFile(images / "image.bin", image);
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s256", {"--flash-image", (images / "image.bin").string()})) << sim.Error();
  {
    // The inner scope closes the port before Stop(), which gives the one disconnect counted below.
    SerialClient client(sim.Link().string());
    client.Send("N#wFFFFF240,4#R00100000,10#");
    EXPECT_EQ(client.Receive(2 + 4 + 16).size(), 22u);
  }
  EXPECT_EQ(sim.Stop(), 0);

  const auto dump = sim.Dump();
  // Fatal, because std::equal and the index after it need a dump of at least 3001 bytes.
  ASSERT_EQ(dump.size(), 256u * 1024);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), dump.begin()));
  EXPECT_EQ(dump[image.size()], 0xFF);

  const std::string report = sim.ReportText();
  EXPECT_EQ(JsonInteger(report, "commands"), 3);
  // N# is 2 bytes, the word read 12 and the block read 13. The replies are 2, 4 and, as the count
  // 10 is hexadecimal, 16 bytes.
  EXPECT_EQ(JsonInteger(report, "bytes_in"), 2 + 12 + 13);
  EXPECT_EQ(JsonInteger(report, "bytes_out"), 22);
  EXPECT_EQ(JsonInteger(report, "disconnects"), 1);
  // The fallbacks 0 and 1 lie outside the bounds they are compared with, so a missing field fails
  // too.
  for (const char* field : {"virtual_seconds", "device_seconds"}) {
    // Three replies, a round trip of 1 ms each, and the read's bytes on the bus.
    EXPECT_GE(JsonNumber(report, field).value_or(0), 0.003) << field << report;
    EXPECT_LT(JsonNumber(report, field).value_or(1), 0.0031) << field << report;
  }
  EXPECT_EQ(JsonInteger(report, "round_trips"), 3);
  // symlink_status looks at the link itself; following it would report a dangling link as gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sim.Link())));
}

TEST(SimProcess, ResetWritesTheDumpWhileTheMonitorStaysAvailable) {
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s256")) << sim.Error();
  SerialClient client(sim.Link().string());
  // One page programmed by hand through the latch, then a reset.
  std::string commands;
  // 64 words of 4 bytes fill one 256-byte page, 0x00100000 to 0x001000FF.
  for (int i = 0; i < 64; ++i) {
    char word[32];
    std::snprintf(word, sizeof word, "W%08X,%08X#", 0x00100000 + i * 4, 0x11223344);
    commands += word;
  }
  client.Send(commands + "WFFFFFF64,5A000001#WFFFFFD00,A500000D#");
  // The writes send no reply, so this word is the first thing to arrive; waiting for it also puts
  // the dump check after the reset.
  EXPECT_EQ(ReadWord(client, 0x00100000), LittleEndian32(0x11223344)) << "monitor answers after the reset";
  const auto dump = sim.Dump();
  ASSERT_EQ(dump.size(), 256u * 1024);
  EXPECT_EQ(dump[0], 0x44);
  EXPECT_EQ(JsonInteger(sim.ReportText(), "resets"), 1);
}

TEST(SimProcess, AnUploadLeftUnfinishedTakesTheNextHostsBytes) {
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s256")) << sim.Error();
  {
    SerialClient first(sim.Link().string());
    // Announces 0x100 = 256 bytes but delivers 4, so 252 are still owed when this host closes the
    // port.
    first.Send("S00202000,00000100#0123");
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(100ms);
  SerialClient second(sim.Link().string());
  second.Send("N#wFFFFF240,4#");
  EXPECT_EQ(second.Receive(1, 500ms), "") << "taken as upload data";
  // The rest of the 256 bytes ends the upload; what follows is a command again.
  second.Send(std::string(0x100 - 4 - 14, 'x'));
  // The upload now holds 0123 at offset 0, the second host's 14 bytes at offsets 4 to 17, then 238
  // x up to offset 255, so the word at 0xFC is its last.
  EXPECT_EQ(ReadWord(second, 0x00202000), "0123");
  EXPECT_EQ(ReadWord(second, 0x00202004), "N#wF");
  EXPECT_EQ(ReadWord(second, 0x002020FC), "xxxx");
}

TEST(SimProcess, LargeReadsSurviveASlowReader) {
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s512")) << sim.Error();
  SerialClient client(sim.Link().string());
  client.Send("R00100000,0007FFFF#");
  std::this_thread::sleep_for(300ms);  // the pty fills up meanwhile
  const std::string data = client.Receive(0x7FFFF, 10s);
  EXPECT_EQ(data.size(), 0x7FFFFu);
  EXPECT_EQ(data.find_first_not_of('\xFF'), std::string::npos);
  // Right only if the large reply had exactly the requested length: a surplus byte would still be
  // waiting in the port and shift this word.
  EXPECT_EQ(ReadWord(client, 0xFFFFF240), LittleEndian32(0x270B0A40));
}

TEST(SimProcess, DropAfterUnplugsTheDevice) {
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s256", {"--drop-after", "2"})) << sim.Error();
  SerialClient client(sim.Link().string());
  client.Send("N#");
  EXPECT_EQ(client.Receive(2), "\n\r");
  client.Send("wFFFFF240,4#");
  EXPECT_EQ(client.Receive(4), LittleEndian32(0x270B0940));
  EXPECT_TRUE(client.HungUp());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sim.Link())));
  // Unplugging ends the link but not the process, so the report can still be read after an
  // ordinary stop.
  EXPECT_TRUE(sim.Running());
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(JsonInteger(sim.ReportText(), "commands"), 2);
}

TEST(SimProcess, StallAfterKeepsThePortButAnswersNoMore) {
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s256", {"--stall-after", "1"})) << sim.Error();
  SerialClient client(sim.Link().string());
  client.Send("wFFFFF240,4#");
  EXPECT_EQ(client.Receive(4), LittleEndian32(0x270B0940));
  // The first command used up the allowance. These two get no reply, yet unlike after a drop the
  // port stays open and the link stays in place.
  client.Send("wFFFFF240,4#N#");
  EXPECT_EQ(client.Receive(1, 500ms), "");
  EXPECT_FALSE(client.HungUp(200ms));
  EXPECT_TRUE(std::filesystem::is_symlink(sim.Link()));
}

TEST(SimProcess, ProgErrorPageFailsProgrammingOfThatGlobalPage) {
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s512", {"--prog-error-page", "1030"})) << sim.Error();
  SerialClient client(sim.Link().string());
  // The page number sits in the command from bit 8 up: 0x5A000501 names page 5 and 0x5A000601 page
  // 6. EFC1's pages follow the 1024 of EFC0, so its page 6 is global page 1024 + 6 = 1030.
  client.Send("W00141800,00000000#WFFFFFF74,5A000501#");  // EFC1 page 5 = global page 1029
  EXPECT_EQ(ReadWord(client, 0xFFFFFF78)[0] & 0x08, 0);
  std::this_thread::sleep_for(10ms);
  client.Send("W00141900,00000000#WFFFFFF74,5A000601#");  // global page 1030
  const std::string status = ReadWord(client, 0xFFFFFF78);
  ASSERT_EQ(status.size(), 4u);
  EXPECT_EQ(status[0] & 0x08, 0x08) << "PROGE";
}

TEST(SimProcess, RealTimeDeviceSecondsCoverTheSessionOnly) {
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s256", {"--realtime"})) << sim.Error();
  std::this_thread::sleep_for(600ms);  // before the host comes
  {
    SerialClient client(sim.Link().string());
    client.Send("N#");
    EXPECT_EQ(client.Receive(2), "\n\r");
    EXPECT_EQ(ReadWord(client, 0xFFFFF240), LittleEndian32(0x270B0940));
  }
  std::this_thread::sleep_for(600ms);  // after it left
  EXPECT_EQ(sim.Stop(), 0);
  const std::string report = sim.ReportText();
  const std::optional<double> deviceSeconds = JsonNumber(report, "device_seconds");
  ASSERT_TRUE(deviceSeconds) << report;
  const double seconds = *deviceSeconds;
  EXPECT_GE(seconds, 0.001) << "the second reply came a round trip after the first command";
  // Either 600 ms wait alone would push the value over this bound.
  EXPECT_LT(seconds, 0.5) << "the waits before and after are not device time";
}

TEST(SimProcess, RejectsBadCommandLines) {
  TempDir dir;
  // One byte more than the sam7s256 flash holds. The same file later stands at the link's path, so
  // its size is checked again at the end.
  WriteBinaryFile(dir / "big.bin", std::vector<uint8_t>(256 * 1024 + 1, 0));
  // Exit code 2 goes with a bad argument, 1 with arguments that parse but name an unusable file.
  // The chip has 256 KiB / 256 = 1024 pages counted from 0, so 1024 is the first page out of
  // range.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{}, 2, "--chip is required"},
      {{"--chip", "sam7s64"}, 2, "--chip: sam7s64 not in"},
      {{"--chip", "sam7s256", "--chip-id", "27XB"}, 2, "--chip-id"},
      {{"--chip", "sam7s256", "--prog-error-page", "1024"}, 2, "--prog-error-page"},
      {{"--chip", "sam7s256", "--drop-after"}, 2, "--drop-after: 1 required"},
      {{"--chip", "sam7s256", "--drop-after", "-1"}, 2, "--drop-after: not a decimal number"},
      {{"--chip", "sam7s256", "--drop-after", "1", "--stall-after", "1"}, 2, "--drop-after excludes --stall-after"},
      {{"--chip", "sam7s256", "--link-rate", "0"}, 2, "--link-rate"},
      {{"--chip", "sam7s256", "--version-reply", "v1\\q"}, 2, "--version-reply"},
      {{"--chip", "sam7s256", "--version-reply", "v1\\x4"}, 2, "--version-reply"},
      {{"--chip", "sam7s256", "--verbose"}, 2, "not expected: --verbose"},
      {{"--chip", "sam7s256", "--flash-image", (dir / "big.bin").string()}, 1, "larger than the flash"},
      {{"--chip", "sam7s256", "--flash-image", (dir / "missing.bin").string()}, 1, "cannot open"},
      {{"--chip", "sam7s256", "--link", (dir / "big.bin").string()}, 1, "not a symbolic link"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {CASTOREL_SIM_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // stderr is merged into stdout so that the message can be sought in one string. A simulator
    // still running at the 10 s limit is killed and gives exit code -1, which matches no case.
    const ChildResult result = RunProcess(argv, {.err = Stream::WithStdout()}, 10s);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.message;
    EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
  }
  EXPECT_EQ(std::filesystem::file_size(dir / "big.bin"), 256u * 1024 + 1) << "a file in the link's place is kept";
}

}  // namespace
}  // namespace castorel::sim::test
