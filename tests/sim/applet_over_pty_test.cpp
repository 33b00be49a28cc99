// Our applet driven through castorel-sim's serial port the way the
// programming run drives it: upload, initialise, unlock, write, reset.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include <span>

#include "applet/applet_mailbox.h"
#include "sim/chip_models.h"
#include "tests/sim/test_support.h"

namespace castorel::sim::test {
namespace {

// Speaks the boot monitor's text protocol over the serial link. Only ReadWord takes bytes from the
// port, so a reply that comes late would be taken as the answer to the next read.
class Monitor {
 public:
  explicit Monitor(const std::string& link) : m_port(link) {}

  void WriteWord(uint32_t address, uint32_t value) { Command('W', address, value); }
  uint32_t ReadWord(uint32_t address) {
    Command('w', address, 4);
    // The reply is four raw bytes, lowest first: 40 09 0D 27 gives 0x270D0940. A short reply fails
    // the test but still returns what arrived, 0 for nothing.
    const std::string bytes = m_port.Receive(4, 5s);
    EXPECT_EQ(bytes.size(), 4u) << "no reply to a read of " << std::hex << address;
    uint32_t value = 0;
    // Without the step through uint8_t, a byte from 0x80 up would be sign-extended where char is
    // signed and set all the higher bits of the word.
    for (size_t i = 0; i < bytes.size(); ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    return value;
  }
  void WriteBlock(uint32_t address, std::span<const uint8_t> data) {
    // The value field carries the length here, and the raw bytes follow with no framing, so the
    // length must match exactly.
    Command('S', address, static_cast<uint32_t>(data.size()));
    m_port.Send(std::string(data.begin(), data.end()));
  }
  void Go(uint32_t address) { Command('G', address, 0, false); }

  // Runs one applet command and returns the status word.
  uint32_t Run(uint32_t command, std::initializer_list<uint32_t> args) {
    WriteWord(APPLET_MAILBOX_COMMAND, command);
    // Arguments go to consecutive words from ARG0. Words beyond the given list keep what the last
    // command left there.
    uint32_t address = APPLET_MAILBOX_ARG0;
    for (uint32_t arg : args) {
      WriteWord(address, arg);
      address += 4;
    }
    Go(APPLET_LOAD_ADDRESS);
    // The value is dropped. The read makes the caller wait for an answer after the go command
    // before it asks for the status.
    ReadWord(APPLET_MAILBOX_COMMAND);
    return ReadWord(APPLET_MAILBOX_STATUS);
  }

 private:
  void Command(char letter, uint32_t address, uint32_t value, bool withValue = true) {
    // The longest command is a letter, eight digits, a comma, eight digits and '#': 19 characters
    // and the terminator.
    char text[32];
    if (withValue) {
      std::snprintf(text, sizeof text, "%c%08X,%08X#", letter, address, value);
    } else {
      std::snprintf(text, sizeof text, "%c%08X#", letter, address);
    }
    m_port.Send(text);
  }

  SerialClient m_port;
};

std::vector<uint8_t> AppletBytes() {
  std::ifstream in(CASTOREL_APPLET_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the first non-zero status, or 0 when the whole image went in.
uint32_t Program(Monitor& monitor, const ChipModel& model, const std::vector<uint8_t>& image) {
  monitor.WriteWord(0xFFFFFF60, 0x00480100);
  if (model.controllers == 2) monitor.WriteWord(0xFFFFFF70, 0x00480100);
  monitor.WriteBlock(APPLET_LOAD_ADDRESS, AppletBytes());
  if (uint32_t status = monitor.Run(APPLET_COMMAND_INITIALISE, {0})) return status;
  // Read these before the first write command, whose own arguments go into the same mailbox words.
  const uint32_t buffer = monitor.ReadWord(APPLET_MAILBOX_ARG1);
  const uint32_t bufferSize = monitor.ReadWord(APPLET_MAILBOX_ARG2);
  for (uint32_t region = 0; region < model.LockRegions(); ++region) {
    if (uint32_t status = monitor.Run(APPLET_COMMAND_UNLOCK, {region})) return status;
  }
  uint32_t offset = 0;
  while (offset < image.size()) {
    // With a 49152-byte buffer, an image of 262044 bytes goes in five full chunks and a last one
    // of 16284.
    const uint32_t chunk = std::min<uint32_t>(bufferSize, static_cast<uint32_t>(image.size()) - offset);
    monitor.WriteBlock(buffer, std::span(image).subspan(offset, chunk));
    if (uint32_t status = monitor.Run(APPLET_COMMAND_WRITE, {buffer, chunk, offset})) return status;
    const uint32_t written = monitor.ReadWord(APPLET_MAILBOX_ARG0);
    EXPECT_EQ(written, chunk);
    // A zero count would leave the offset where it is and repeat the same chunk forever, so it
    // ends the run with a non-zero status.
    if (written == 0) return 0xDEAD;
    offset += written;
  }
  monitor.WriteWord(0xFFFFFD00, 0xA500000D);
  return 0;
}

TEST(AppletOverPty, ProgramsLockedChipsAndResets) {
  for (const char* chip : {"sam7s256", "sam7s512"}) {
    SimProcess sim(CASTOREL_SIM_EXE);
    ASSERT_TRUE(sim.Start(chip, {"--locked"})) << chip << sim.Error();
    const ChipModel& model = *FindChipModel(chip);
    std::mt19937 random(21);
    // Leaves the last page partial, with 156 image bytes. It is still programmed, so the page
    // count below is that of the whole chip.
    std::vector<uint8_t> image(model.flashSize - 100);
    for (auto& b : image) b = static_cast<uint8_t>(random());

    Monitor monitor(sim.Link().string());
    EXPECT_EQ(Program(monitor, model, image), 0u) << chip;
    // The reset wrote the dump while the simulator keeps running.
    EXPECT_EQ(monitor.ReadWord(0xFFFFF240), model.defaultChipId);
    const auto dump = sim.Dump();
    // The size must hold before std::equal runs, since that call takes no end for the dump.
    ASSERT_EQ(dump.size(), model.flashSize) << chip;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), dump.begin())) << chip;
    EXPECT_EQ(dump.back(), 0xFF) << chip;

    const std::string report = sim.ReportText();
    EXPECT_EQ(JsonInteger(report, "resets"), 1) << chip;
    EXPECT_EQ(JsonInteger(report, "go_failures"), 0) << chip;
    EXPECT_EQ(JsonInteger(report, "pages_programmed"), static_cast<long long>(model.Pages())) << chip;
    EXPECT_EQ(JsonInteger(report, "lock_bit_changes"), static_cast<long long>(model.LockRegions())) << chip;
  }
}

TEST(AppletOverPty, ProgErrorPageEndsTheRunWithTheAppletStatus) {
  SimProcess sim(CASTOREL_SIM_EXE);
  ASSERT_TRUE(sim.Start("sam7s512", {"--prog-error-page", "1500"})) << sim.Error();
  std::vector<uint8_t> image(512 * 1024, 0x5A);
  Monitor monitor(sim.Link().string());
  // Program returns at the failing write, before its reset, so the mailbox still holds the failing
  // page for the next read. Page 1500 lies in the second plane and is counted from the start of
  // the flash, not as 476 within the plane.
  EXPECT_EQ(Program(monitor, *FindChipModel("sam7s512"), image), static_cast<uint32_t>(APPLET_STATUS_PROGRAM_ERROR));
  EXPECT_EQ(monitor.ReadWord(APPLET_MAILBOX_ARG1), 1500u) << "failing page";
}

}  // namespace
}  // namespace castorel::sim::test
