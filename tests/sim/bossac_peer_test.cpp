// The peer client bossac (Debian bossa-cli) against castorel-sim: if an
// independent SAM-BA flasher identifies, programs and reads back our
// simulated chip, the simulator behaves like the boot monitor it stands for.
#include <gtest/gtest.h>

#include <random>

#include "tests/sim/test_support.h"

namespace castorel::sim::test {
namespace {

// Limits each single bossac run, not a whole test.
constexpr auto kBossacTimeout = 120s;

// Tests that need two images use different salts, so old content can't pass for new.
std::vector<uint8_t> RandomImage(size_t size, unsigned salt) {
  std::mt19937 random(salt);
  std::vector<uint8_t> image(size);
  for (auto& b : image) b = static_cast<uint8_t>(random());
  return image;
}

class BossacPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without the client reports
    // skipped tests and no failures.
    if (std::string(CASTOREL_BOSSAC).empty()) GTEST_SKIP() << "bossac not installed (Debian: bossa-cli)";
  }

  // The link's name contains ttyACM, so bossac talks USB framing (raw S and R).
  static ChildResult RunBossac(const SimProcess& sim, std::vector<std::string> args) {
    std::vector<std::string> argv = {CASTOREL_BOSSAC, "-p", sim.Link().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Merges the error stream into the output, so the searches in result.out see messages from
    // both.
    return RunProcess(argv, {.err = Stream::WithStdout()}, kBossacTimeout);
  }
};

TEST_F(BossacPeer, IdentifiesBothChips) {
  const struct {
    const char* chip;
    std::vector<std::string> lines;
  } cases[] = {
      {"sam7s256", {"AT91SAM7S256", "Pages        : 1024", "Planes       : 1", "Lock Regions : 16"}},
      {"sam7s512", {"AT91SAM7S512", "Pages        : 2048", "Planes       : 2", "Lock Regions : 32"}},
  };
  for (const auto& c : cases) {
    SimProcess sim(CASTOREL_SIM_EXE);
    ASSERT_TRUE(sim.Start(c.chip)) << c.chip << sim.Error();
    const ChildResult result = RunBossac(sim, {"-i"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    for (const std::string& line : c.lines) {
      EXPECT_NE(result.out.find(line), std::string::npos) << c.chip << ": " << line << "\n" << result.out;
    }
  }
}

TEST_F(BossacPeer, ErasesWritesAndVerifiesAFull256KImage) {
  TempDir files;
  const auto image = RandomImage(256 * 1024, 11);
  WriteBinaryFile(files / "image.bin", image);
  SimProcess sim(CASTOREL_SIM_EXE);  // with old content to erase
  // The chip starts full of other random data, so a page left unerased or unwritten would show up
  // in the comparison of the dump.
  ASSERT_TRUE(sim.Start("sam7s256", {"--flash-image", (files / "image.bin").string()})) << sim.Error();
  WriteBinaryFile(files / "new.bin", RandomImage(256 * 1024, 12));

  const ChildResult result = RunBossac(sim, {"-e", "-w", "-v", (files / "new.bin").string()});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Verify successful"), std::string::npos);
  // Stop comes before the dump and report are read, so both describe the chip after the client's
  // last access.
  ASSERT_EQ(sim.Stop(), 0);
  EXPECT_TRUE(sim.Dump() == ReadBinaryFile(files / "new.bin"));
  const std::string report = sim.ReportText();
  // 256 KiB in pages of 256 bytes is 1024, so each page was programmed once and none a second
  // time.
  EXPECT_EQ(JsonInteger(report, "pages_programmed"), 1024);
  EXPECT_EQ(JsonInteger(report, "erase_all"), 1);
}

TEST_F(BossacPeer, WritesVerifiesAndReadsBackAFull512KImage) {
  TempDir files;
  const auto image = RandomImage(512 * 1024, 13);
  WriteBinaryFile(files / "image.bin", image);
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s512")) << sim.Error();

  const ChildResult written = RunBossac(sim, {"-w", "-v", (files / "image.bin").string()});
  EXPECT_EQ(written.exitCode, 0) << written.out;
  EXPECT_NE(written.out.find("Verify successful"), std::string::npos);

  // 0x80000 is 524288, the whole 512 KiB, and the size is joined to the option.
  const ChildResult read = RunBossac(sim, {"-r0x80000", (files / "read.bin").string()});
  EXPECT_EQ(read.exitCode, 0) << read.out;
  EXPECT_TRUE(ReadBinaryFile(files / "read.bin") == image);

  ASSERT_EQ(sim.Stop(), 0);
  // Looks at the flash without going through bossac, so an error that cancels out between its
  // write and its read would still show.
  EXPECT_TRUE(sim.Dump() == image);
}

TEST_F(BossacPeer, LockedRegionsRefuseWritesUntilUnlocked) {
  TempDir files;
  const auto image = RandomImage(1024, 14);
  WriteBinaryFile(files / "small.bin", image);
  SimProcess sim(CASTOREL_SIM_EXE);
  // One simulator process serves all three client runs, so the locks that stop the first write are
  // the ones the second run clears.
  ASSERT_TRUE(sim.Start("sam7s512", {"--locked"})) << sim.Error();

  const ChildResult refused = RunBossac(sim, {"-w", (files / "small.bin").string()});
  EXPECT_NE(refused.exitCode, 0) << refused.out;
  // The exit code alone could come from any failure; the message ties the refusal to the locks.
  EXPECT_NE(refused.out.find("locked"), std::string::npos) << refused.out;

  const ChildResult unlocked = RunBossac(sim, {"-u"});
  EXPECT_EQ(unlocked.exitCode, 0) << unlocked.out;
  const ChildResult written = RunBossac(sim, {"-w", "-v", (files / "small.bin").string()});
  EXPECT_EQ(written.exitCode, 0) << written.out;

  ASSERT_EQ(sim.Stop(), 0);
  const auto dump = sim.Dump();
  // Needed before std::equal, which would read past the end of a dump shorter than the image.
  ASSERT_EQ(dump.size(), 512u * 1024);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), dump.begin()));
  const std::string report = sim.ReportText();
  EXPECT_EQ(JsonInteger(report, "locked_regions"), 0);
  // One change for each of the 32 regions, so the refused write altered no lock and the unlock
  // cleared each just once.
  EXPECT_EQ(JsonInteger(report, "lock_bit_changes"), 32);
}

}  // namespace
}  // namespace castorel::sim::test
