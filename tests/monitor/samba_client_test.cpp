// The SAM-BA monitor client against a scripted monitor: command bytes, handshake variants,
// time limits, short and stray replies, lost ports, argument checks and the scan table.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "monitor/samba_client.h"
#include "tests/monitor/fake_monitor_port.h"

namespace castorel {
namespace {

using std::chrono::milliseconds;
using testing::FakeMonitor;
using testing::FakeMonitorPort;

// The expected command strings in the tests spell this address out as "wFFFFF240,4#", and Probes
// matches that text too, so a change here means changing those literals with it.
constexpr std::uint32_t kChipIdAddress = 0xFFFFF240;
// The mailbox starts one word above the applet's load address. After Go the client reads 0x14
// bytes there, five words from 0x00202004 to 0x00202017, so 0x00202000 and 0x00202018 are the
// nearest words outside it.
constexpr std::uint32_t kApplet = 0x00202000;
constexpr std::uint32_t kMailbox = 0x00202004;  // command, status, arguments 0 to 2

// Fixture that wires a SambaClient to a scripted FakeMonitor through a substituted environment.
// The scan and openPort callbacks look at the fixture's members when the client calls them, so a
// test first sets up m_monitor, m_ports or m_refusal and then calls OpenDevice. A test may put a
// new monitor in m_monitor between opens; the next open connects to it while the client stays the
// same. Expectations then compare what the monitor recorded (writes, readLimits) with the time
// limits kept in m_timeouts.
class SambaClientTest : public ::testing::Test {
 protected:
  SambaClientTest() {
    m_monitor->SetWord(kChipIdAddress, 0x270B0A40);
    SambaEnvironment environment;
    environment.scan = [this] { return m_ports; };
    environment.openPort = [this](const std::string& path, PortOpenFailure* failure) -> std::unique_ptr<SerialPort> {
      // The path is recorded before a refusal is considered, so m_openedPaths also shows attempts
      // that failed.
      m_openedPaths.push_back(path);
      if (m_refusal) {
        *failure = *m_refusal;
        return nullptr;
      }
      return std::make_unique<FakeMonitorPort>(m_monitor);
    };
    // The total allowance is eight probe intervals (4000 / 500). The test of a monitor that never
    // gets in step derives its upper bound on probes from these two values.
    m_timeouts.resync = milliseconds(4000);
    m_timeouts.resyncProbe = milliseconds(500);
    // The client works from this copy, so changing m_timeouts later in a test would alter the
    // expectations but not the client. The environment has to be complete by now because the next
    // line moves it away.
    environment.timeouts = m_timeouts;
    m_client = std::make_unique<SambaClient>(std::move(environment));
  }

  // Expects Open to succeed even for a port that cannot be opened: the client still gives out a
  // handle then, and the reason shows up as a device error in later calls on it.
  std::int32_t OpenDevice(const char* name = "/dev/ttyACM0") {
    std::int32_t handle = 0;
    EXPECT_EQ(m_client->Open(name, &handle), kSOk);
    // Marks where the opening exchange ends. Probes looks at the writes before this mark and
    // CommandWrites at those after it, so both are meaningful only for the monitor of the latest
    // OpenDevice.
    m_writesAtOpen = m_monitor->writes.size();
    return handle;
  }

  // Probes sent while getting in step, each V# then a chip-ID read, perhaps followed by the
  // older rule's second read; nothing else but the opening N# may go out.
  std::size_t Probes() const {
    // Walks the opening writes by position. For "N#", "V#", "wFFFFF240,4#", "wFFFFF240,4#" it
    // counts one probe: the first read follows its V#, and the second is allowed because a read
    // and then a V# stand before it. A third read in a row would fail the check.
    std::size_t probes = 0;
    for (std::size_t i = 0; i < m_writesAtOpen; ++i) {
      const std::string& w = m_monitor->writes[i];
      if (w == "V#") {
        ++probes;
        // The bound is tested first, so a V# that is the last opening write fails the expectation
        // instead of being compared with a later command.
        EXPECT_TRUE(i + 1 < m_writesAtOpen && m_monitor->writes[i + 1] == "wFFFFF240,4#") << "a V# without its read";
      } else if (w == "wFFFFF240,4#") {
        const bool paired = m_monitor->writes[i - 1] == "V#";
        const bool second = i >= 2 && m_monitor->writes[i - 1] == w && m_monitor->writes[i - 2] == "V#";
        EXPECT_TRUE(paired || second) << "a chip-ID read of no probe at " << i;
      } else {
        EXPECT_TRUE(i == 0 && w == "N#") << "sent while getting in step: " << w;
      }
    }
    return probes;
  }

  // Separates the two results of a call: the return value tells whether the arguments were
  // accepted, which is expected here, and the error word tells how the device fared, which is
  // handed back for the test to judge. Starting at -1 keeps an error word the client never wrote
  // from passing as success.
  std::int32_t Read(std::int32_t handle, std::uint32_t address, std::uint32_t* value) {
    std::int32_t error = -1;
    EXPECT_EQ(m_client->ReadWord(handle, value, address, &error), kSOk);
    return error;
  }
  // A read through this helper need not reach the device: after a successful open the client
  // answers it with the ID learned there, until a write or Go.
  std::int32_t ReadChipId(std::int32_t handle, std::uint32_t* value) { return Read(handle, kChipIdAddress, value); }

  // Unlike Read, this one expects the device to succeed and returns the word itself. It takes any
  // aligned address, and tests use it on the mailbox's neighbours as well.
  std::uint32_t ReadMailboxWord(std::int32_t handle, std::uint32_t address) {
    std::uint32_t value = 0;
    std::int32_t error = -1;
    EXPECT_EQ(m_client->ReadWord(handle, &value, address, &error), kSOk);
    EXPECT_EQ(error, 0);
    return value;
  }

  // Writes after getting in step.
  std::vector<std::string> CommandWrites() const {
    // Each entry is one Write on the port, so a block upload shows up as two entries for each
    // piece, the S command and then its data.
    return {m_monitor->writes.begin() + static_cast<std::ptrdiff_t>(m_writesAtOpen), m_monitor->writes.end()};
  }

  std::shared_ptr<FakeMonitor> m_monitor = std::make_shared<FakeMonitor>();
  SambaTimeouts m_timeouts{};
  std::vector<MonitorPort> m_ports;
  std::vector<std::string> m_openedPaths;
  std::optional<PortOpenFailure> m_refusal;
  std::size_t m_writesAtOpen = 0;
  // Declared last so that it is destroyed first: the client's callbacks hold a pointer to the
  // fixture and use the members above.
  std::unique_ptr<SambaClient> m_client;
};

TEST_F(SambaClientTest, OpenGetsInStepWithTheVersionAndTheChipIdWhateverTheMonitorSaidFirst) {
  struct Case {
    const char* name;
    std::string handshakeAnswer;
    std::string lateOutput;
    std::size_t maxBytesPerRead;
  };
  // Stale words are built with an explicit length because they contain zero bytes; without it the
  // string would end at the first one. The bytes 04 00 00 EA would read as the little-endian word
  // 0xEA000004 if they were taken for the ID.
  const Case cases[] = {
      {"binary mode, silent N#", "", "", 0},
      {"leaving terminal mode", "\n\r", "", 0},
      // A device still busy with a killed run answers that run's queued Go read first.
      {"stale word of a cut-off run", "", std::string("\x04\x00\x00\xEA", 4), 0},
      {"stale mailbox ending in equal words", "\n\r", std::string(20, '\0'), 0},
      {"stale bytes, one at a time", "\n\r", std::string("\x04\x00\x00\xEA\x55", 5), 1},
      {"stale printable bytes before the version", "", "Nov 10 v", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh monitor for each case starts with an empty record, so the comparison of writes
    // covers this open alone. It also loses the word set by the fixture's constructor, hence the
    // SetWord below.
    m_monitor = std::make_shared<FakeMonitor>();
    m_monitor->handshakeAnswer = c.handshakeAnswer;
    m_monitor->lateOutput = c.lateOutput;
    m_monitor->maxBytesPerRead = c.maxBytesPerRead;
    m_monitor->SetWord(kChipIdAddress, 0x270B0940);
    const std::int32_t handle = OpenDevice();
    // One probe has to be enough in each of these cases: had stale output made the client doubt
    // the replies, a second V# and read would stand in the list.
    EXPECT_EQ(m_monitor->writes, (std::vector<std::string>{"N#", "V#", "wFFFFF240,4#"}));
    // Stops the case here if nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(m_monitor->readLimits.empty());
    EXPECT_EQ(m_monitor->readLimits.back(), m_timeouts.settle) << "the replies settle for the short margin";
    std::uint32_t id = 0;
    EXPECT_EQ(ReadChipId(handle, &id), DeviceError::kNone);
    EXPECT_EQ(id, 0x270B0940u) << "the chip ID, not a stale word";
  }
}

// The two ways of accepting a device side by side. With a usable version line a single chip-ID
// read finishes the open; without one the client waits out the version time limit and sends a
// second read to confirm the first. The case of 65 characters is one more than a line may have, so
// it counts as no version.
TEST_F(SambaClientTest, OpenTakesAnyVersionLineAndWithoutOneReadsTheChipIdTwice) {
  struct Case {
    const char* name;
    std::string versionReply;
    bool secondRead;  // no version line: the older rule's second chip-ID read goes out
    std::string lateOutput = {};
  };
  const Case cases[] = {
      {"the monitor's own", "v1.4 Nov 10 2004 14:46:41\n\r", false},
      {"ended \\r\\n", "v1.4 Nov 10 2004 14:46:41\r\n", false},
      {"ended \\n", "v1.4 Nov 10 2004 14:46:41\n", false},
      {"ended \\r", "v1.4 Nov 10 2004 14:46:41\r", false},
      {"an empty line after it", "v1.4 Nov 10 2004 14:46:41\n\r\n\r", false},
      {"another text", "SAM-BA 2.18 boot\n\r", false},
      {"a prompt after it", "v1.4 Nov 10 2004 14:46:41\n\r>", false},
      {"empty lines and a prompt before it", "\n\r\n\r>v2.0\r\n", false},
      {"no reply", "", true},
      {"an empty line", "\n\r", true},
      {"unprintable", "\x01\x02\xFF\n\r", true},
      {"longer than a line", std::string(65, 'v') + "\n\r", true},
      {"no line end", "v1.4", true},
      // The older rule still skips a stale tail ending in equal words: the second read's
      // reply must be among the two.
      {"no reply, after a stale tail of equal words", "", true, std::string("\x04\x00\x00\xEA\x04\x00\x00\xEA", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_monitor = std::make_shared<FakeMonitor>();
    m_monitor->versionReply = c.versionReply;
    m_monitor->lateOutput = c.lateOutput;
    m_monitor->SetWord(kChipIdAddress, 0x270B0940);
    const std::int32_t handle = OpenDevice();
    std::vector<std::string> expected{"N#", "V#", "wFFFFF240,4#"};
    // With the second read the expected order is N#, V#, read, read: the V# is not sent again,
    // which is what tells this fallback from a repeated probe.
    if (c.secondRead) expected.push_back("wFFFFF240,4#");
    EXPECT_EQ(m_monitor->writes, expected);
    ASSERT_FALSE(m_monitor->readLimits.empty());
    EXPECT_EQ(m_monitor->readLimits.back(), m_timeouts.settle) << "the replies settle for the short margin";
    if (c.secondRead) {
      EXPECT_NE(std::find(m_monitor->readLimits.begin(), m_monitor->readLimits.end(), m_timeouts.version),
                m_monitor->readLimits.end())
          << "a version line is awaited for its time limit before the second read";
    }
    std::uint32_t id = 0;
    EXPECT_EQ(ReadChipId(handle, &id), DeviceError::kNone);
    EXPECT_EQ(id, 0x270B0940u);
  }
}

TEST_F(SambaClientTest, ProbesSwallowedByAHalfSentUploadAreRepeatedAfterSilence) {
  // The opening is 2 + 2 + 12 = 16 bytes. Swallowing 16 loses it whole; swallowing 9 takes N#, V#
  // and "wFFFF", so the monitor is left with "F240,4#", which is no command and gets no answer.
  const std::size_t opening = std::string("N#V#wFFFFF240,4#").size();
  struct Case {
    const char* name;
    std::size_t swallowed;
  };
  // The rest of a probe cut by the end of the upload reads as no command at all.
  const Case cases[] = {{"the whole opening", opening}, {"into the chip-ID read", opening - 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_monitor = std::make_shared<FakeMonitor>();
    m_monitor->SetWord(kChipIdAddress, 0x270B0A40);
    m_monitor->swallowBytes = c.swallowed;
    const std::int32_t handle = OpenDevice();
    EXPECT_EQ(Probes(), 2u) << "one probe more, after a probe interval of silence";
    // The first wait already has the length of a probe interval, so the client notices the silence
    // and repeats the probe without using up the whole resync allowance.
    EXPECT_EQ(m_monitor->readLimits.front(), m_timeouts.resyncProbe);
    EXPECT_EQ(m_monitor->readLimits.back(), m_timeouts.resyncProbe)
        << "with probes repeated, replies settle only after a whole probe interval";
    std::uint32_t id = 0;
    EXPECT_EQ(ReadChipId(handle, &id), DeviceError::kNone);
    EXPECT_EQ(id, 0x270B0A40u);
  }
}

// The kind of failure at open is kept with the handle: no byte at all gives kSilentAtOpen, while
// replies that never add up to a version line and a full word give kOutOfStep. Later calls on the
// handle return that same code.
TEST_F(SambaClientTest, AMonitorThatNeverGetsInStepFailsEveryCallWithoutBeingFlooded) {
  struct Case {
    const char* name;
    std::function<void(FakeMonitor&)> setUp;
    std::int32_t error;
  };
  const Case cases[] = {
      // Every probe taken as data by an upload a killed run left unfinished, or nothing there.
      {"silent", [](FakeMonitor& m) { m.silent = true; }, DeviceError::kSilentAtOpen},
      // Answers, but never a version line and a whole word: not a monitor, or a link that
      // loses bytes.
      {"answers cut short", [](FakeMonitor& m) { m.replyBytesKept = 3; }, DeviceError::kOutOfStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_monitor = std::make_shared<FakeMonitor>();
    m_monitor->SetWord(kChipIdAddress, 0x270B0A40);
    c.setUp(*m_monitor);
    const std::int32_t handle = OpenDevice();
    const std::size_t probes = Probes();
    EXPECT_GE(probes, 3u);
    // Dividing two durations gives a plain count, so the limit is 2 + 4000 / 500 = 10 probes.
    // Together with the lower bound this shows that the client keeps trying but is paced by the
    // interval.
    EXPECT_LE(probes, static_cast<std::size_t>(2 + m_timeouts.resync / m_timeouts.resyncProbe));
    for (const milliseconds limit : m_monitor->readLimits) EXPECT_LE(limit, m_timeouts.resyncProbe);

    // The monitor would answer properly from here on, with all four bytes of a word. The errors
    // that follow therefore come from what the client remembers about the open, not from a device
    // that still fails.
    m_monitor->silent = false;
    m_monitor->replyBytesKept = 4;
    std::uint32_t id = 0;
    EXPECT_EQ(ReadChipId(handle, &id), c.error);
    std::int32_t error = 0;
    m_client->Go(handle, 0x00202000, &error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(m_monitor->writes.size(), m_writesAtOpen) << "nothing is sent to a device out of step";
  }
}

TEST_F(SambaClientTest, TheChipIdReadAtOpenAnswersItsReadsUntilAnythingIsWrittenOrRun) {
  std::int32_t error = -1;
  const std::uint8_t data[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::function<void(std::int32_t handle)> act;
  };
  // The cases share one client and one monitor, so each opens its own handle and closes it at the
  // end. The lambdas write to the common error word, which is checked after each action.
  const Case cases[] = {
      {"word write", [&](std::int32_t h) { m_client->WriteWord(h, 1, 0x00202100, &error); }},
      {"block write", [&](std::int32_t h) { m_client->WriteBlock(h, 0x00203000, data, 4, &error); }},
      {"Go", [&](std::int32_t h) { m_client->Go(h, kApplet, &error); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t handle = OpenDevice();
    std::uint32_t id = 0;
    EXPECT_EQ(ReadChipId(handle, &id), DeviceError::kNone);
    EXPECT_EQ(id, 0x270B0A40u);
    // The open has read the ID once already, and the client hands out that value without sending a
    // command.
    EXPECT_TRUE(CommandWrites().empty()) << "no round trip of its own";
    c.act(handle);
    ASSERT_EQ(error, 0);
    m_monitor->SetWord(kChipIdAddress, 0x270B0A41);  // not a real chip's way, but visible
    EXPECT_EQ(ReadChipId(handle, &id), DeviceError::kNone);
    EXPECT_EQ(id, 0x270B0A41u) << "read from the device again";
    EXPECT_EQ(CommandWrites().back(), "wFFFFF240,4#");
    // Restored for the next case, whose open learns the ID from the monitor again and expects the
    // first value.
    m_monitor->SetWord(kChipIdAddress, 0x270B0A40);
    m_client->Close(handle);
  }
}

// WriteWord takes the value before the address, while the command carries the address first:
// 0x5A000501 for 0xFFFFFF64 goes out as "WFFFFFF64,5A000501#". The G command has no reply, so the
// client follows it with a read of the mailbox, whose answer shows that the monitor is running
// again.
TEST_F(SambaClientTest, CommandsCarryEightUpperCaseHexDigitsAndGoWaitsForTheMonitor) {
  const std::int32_t handle = OpenDevice();
  std::int32_t error = -1;
  ASSERT_EQ(m_client->WriteWord(handle, 0x5A000501, 0xFFFFFF64, &error), kSOk);
  EXPECT_EQ(error, 0);
  std::uint32_t value = 0;
  // This read goes over the link because the word write before it made the client forget the ID
  // from the open. That is why a "w" command stands between the write and the G below.
  EXPECT_EQ(ReadChipId(handle, &value), 0);
  EXPECT_EQ(value, 0x270B0A40u);
  ASSERT_EQ(m_client->Go(handle, 0x00202000, &error), kSOk);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(CommandWrites(),
            (std::vector<std::string>{"WFFFFFF64,5A000501#", "wFFFFF240,4#", "G00202000#", "R00202004,00000014#"}));
  EXPECT_EQ(m_monitor->Word(0xFFFFFF64), 0x5A000501u);
  EXPECT_EQ(m_monitor->goAddresses, std::vector<std::uint32_t>{0x00202000});
}

TEST_F(SambaClientTest, WriteBlockSendsDataApartFromItsCommandInPieces) {
  const std::int32_t handle = OpenDevice();
  // Two full pieces and a short one, 8192 + 8192 + 5 = 16389 bytes. The expected commands start at
  // 0x00202100, 0x00204100 and 0x00206100, each with its own length in hex, and each is followed
  // by its data in a write of its own.
  std::vector<std::uint8_t> data(2 * SambaClient::kBlockPiece + 5);
  // The pattern repeats every 256 bytes, so two full pieces sent to each other's address would
  // show in the command strings rather than in the comparison of memory.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::int32_t error = -1;
  ASSERT_EQ(m_client->WriteBlock(handle, 0x00202100, data.data(), static_cast<std::int32_t>(data.size()), &error),
            kSOk);
  EXPECT_EQ(error, 0);
  const std::vector<std::string> writes = CommandWrites();
  // Has to stop the test on a mismatch, because the lines below index up to writes[5].
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_EQ(writes[0], "S00202100,00002000#");
  EXPECT_EQ(writes[1].size(), SambaClient::kBlockPiece);
  EXPECT_EQ(writes[2], "S00204100,00002000#");
  EXPECT_EQ(writes[4], "S00206100,00000005#");
  EXPECT_EQ(writes[5].size(), 5u);
  for (std::size_t i = 0; i < data.size(); ++i) {
    ASSERT_EQ(m_monitor->memory[0x00202100 + static_cast<std::uint32_t>(i)], data[i]) << "byte " << i;
  }

  ASSERT_EQ(m_client->WriteBlock(handle, 0x00202000, data.data(), 0, &error), kSOk);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(CommandWrites().size(), 6u) << "an empty block sends nothing";
}

TEST_F(SambaClientTest, GoTimeLimitCoversProgrammingEveryPageUploadedSinceTheLastGo) {
  const std::int32_t handle = OpenDevice();
  // One byte more than 256 pages of 256 bytes: 65537 bytes round up to 257 pages, so a page that
  // is only begun counts in full.
  std::vector<std::uint8_t> buffer(64 * 1024 + 1, 0xA5);
  std::int32_t error = -1;
  m_client->WriteBlock(handle, 0x00203000, buffer.data(), static_cast<std::int32_t>(buffer.size()), &error);
  ASSERT_EQ(m_client->Go(handle, 0x00202000, &error), kSOk);
  ASSERT_EQ(error, 0);
  // The last recorded limit belongs to the read that confirms the applet's return, so it has to
  // leave time for all 257 pages on top of the base.
  EXPECT_EQ(m_monitor->readLimits.back(), m_timeouts.goBase + 257 * m_timeouts.goPerPage);
  m_client->Go(handle, 0x00202000, &error);
  EXPECT_EQ(m_monitor->readLimits.back(), m_timeouts.goBase) << "the pages were counted once";
}

TEST_F(SambaClientTest, GoFetchesTheMailboxInTheReadThatConfirmsTheReturn) {
  const std::int32_t handle = OpenDevice();
  // Five different values, so a copy shifted by a word or cut short would show at the first wrong
  // index.
  const std::uint32_t words[] = {2, 0x17, 0x300, 0x400, 0x500};
  for (std::uint32_t i = 0; i < 5; ++i) m_monitor->SetWord(kMailbox + 4 * i, words[i]);
  // The words directly below and above the mailbox, 0x00202000 and 0x00202018. They get values of
  // their own to show that the copy ends exactly at the mailbox's edges.
  m_monitor->SetWord(kApplet, 0xEA000005);
  m_monitor->SetWord(kMailbox + 20, 0x600);
  std::int32_t error = -1;
  ASSERT_EQ(m_client->Go(handle, kApplet, &error), kSOk);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(m_monitor->readLimits.back(), m_timeouts.goBase) << "the confirming read waits as long as Go may";

  // These five reads add nothing to the writes: the list at the end has a single R command for the
  // mailbox, and the w commands in it belong to the other reads.
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ReadMailboxWord(handle, kMailbox + 4 * i), words[i]) << i;
  // Only the mailbox comes from the copy; its neighbours and other reads go to the device.
  EXPECT_EQ(ReadMailboxWord(handle, kApplet), 0xEA000005u);
  EXPECT_EQ(ReadMailboxWord(handle, kMailbox + 20), 0x600u);
  std::uint32_t id = 0;
  // Go has dropped the ID learned at open, so this read needs the link and appears as the last
  // command below.
  EXPECT_EQ(ReadChipId(handle, &id), 0);
  EXPECT_EQ(id, 0x270B0A40u);
  EXPECT_EQ(ReadMailboxWord(handle, kMailbox + 4), 0x17u) << "reads keep the copy";
  EXPECT_EQ(CommandWrites(), (std::vector<std::string>{"G00202000#", "R00202004,00000014#", "w00202000,4#",
                                                       "w00202018,4#", "wFFFFF240,4#"}));
}

TEST_F(SambaClientTest, NoMailboxWordIsServedFromTheCopyAfterAWriteOrAnotherGo) {
  std::int32_t error = -1;
  const std::uint8_t data[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::function<void(std::int32_t handle)> act;
  };
  // Both writes go to addresses well outside the mailbox: the rule is that any write drops the
  // copy, not just one that overlaps it. In the third case the new Go brings a fresh copy, which
  // must hold the changed word.
  const Case cases[] = {
      {"word write elsewhere", [&](std::int32_t h) { m_client->WriteWord(h, 1, 0x00202100, &error); }},
      {"block write elsewhere", [&](std::int32_t h) { m_client->WriteBlock(h, 0x00203000, data, 4, &error); }},
      {"another Go", [&](std::int32_t h) { m_client->Go(h, kApplet, &error); }},
  };
  const std::uint32_t status = kMailbox + 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t handle = OpenDevice();
    m_monitor->SetWord(status, 0x11);
    m_client->Go(handle, kApplet, &error);
    // Confirms that the first Go delivered 0x11, so that the later 0x22 proves a refresh.
    ASSERT_EQ(ReadMailboxWord(handle, status), 0x11u);
    m_monitor->SetWord(status, 0x22);  // as code started by the next Go would
    c.act(handle);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(ReadMailboxWord(handle, status), 0x22u);
    m_client->Close(handle);
  }
}

TEST_F(SambaClientTest, AfterAFailureTheMailboxCopyIsNotServed) {
  const std::int32_t handle = OpenDevice();
  std::int32_t error = -1;
  m_client->Go(handle, kApplet, &error);
  ASSERT_EQ(error, 0);
  m_monitor->silent = true;
  std::uint32_t id = 0;
  // The chip-ID read serves to provoke the failure. Go has made the client forget the ID, so the
  // command really goes out and meets a silent monitor.
  ASSERT_EQ(ReadChipId(handle, &id), DeviceError::kTimeout);
  std::uint32_t value = 0;
  // Without the failure this word would come from the copy taken by Go. Once the link has timed
  // out the handle answers with that error even where the client had the data at hand.
  EXPECT_EQ(m_client->ReadWord(handle, &value, kMailbox, &error), kSOk);
  EXPECT_EQ(error, DeviceError::kTimeout);
}

TEST_F(SambaClientTest, GoOutsideSramIsConfirmedByAWordRead) {
  // Reading past SRAM could reach a register whose flags clear on read.
  for (const std::uint32_t address : {0x00100000u, 0x0020FFF0u}) {
    // For 0x0020FFF0 the five mailbox words would lie at 0x0020FFF4 to 0x00210007 and so run past
    // 0x00210000; 0x00100000 is not in SRAM at all. In both cases the client confirms with one
    // word read at the start address instead.
    const std::int32_t handle = OpenDevice();
    const std::size_t before = m_monitor->writes.size();
    std::int32_t error = -1;
    m_client->Go(handle, address, &error);
    EXPECT_EQ(error, 0);
    const std::vector<std::string> sent(m_monitor->writes.begin() + static_cast<std::ptrdiff_t>(before),
                                        m_monitor->writes.end());
    char go[16];
    char read[16];
    // The longest command here has 12 characters, so 16 bytes hold it with its terminating null.
    std::snprintf(go, sizeof go, "G%08X#", address);
    std::snprintf(read, sizeof read, "w%08X,4#", address);
    EXPECT_EQ(sent, (std::vector<std::string>{go, read}));
    m_client->Close(handle);
  }
}

TEST_F(SambaClientTest, SilenceEndsInATimeoutThatSticks) {
  const std::int32_t handle = OpenDevice();
  m_monitor->silent = true;
  std::uint32_t value = 0;
  // No Go has run on this handle, so there is no mailbox copy and the read has to wait for the
  // device, for the reply time limit.
  EXPECT_EQ(Read(handle, kMailbox, &value), DeviceError::kTimeout);
  EXPECT_EQ(m_monitor->readLimits.back(), m_timeouts.reply);

  // A late reply could now be taken for the next command's: nothing more goes out.
  m_monitor->silent = false;
  // Counted after the read that timed out, whose command is already in the record. Neither the
  // write nor the Go that follow may add to it, although the monitor would answer again.
  const std::size_t sent = m_monitor->writes.size();
  std::int32_t error = 0;
  m_client->WriteWord(handle, 1, 0x00202004, &error);
  EXPECT_EQ(error, DeviceError::kTimeout);
  m_client->Go(handle, 0x00202000, &error);
  EXPECT_EQ(error, DeviceError::kTimeout);
  EXPECT_EQ(m_monitor->writes.size(), sent);
}

TEST_F(SambaClientTest, GoOnASilentMonitorTimesOut) {
  const std::int32_t handle = OpenDevice();
  m_monitor->silent = true;
  std::int32_t error = 0;
  // The call itself succeeds, since its arguments are in order; the timeout comes back in the
  // error word, from the confirming read that gets no answer.
  ASSERT_EQ(m_client->Go(handle, 0x00202000, &error), kSOk);
  EXPECT_EQ(error, DeviceError::kTimeout);
}

TEST_F(SambaClientTest, RepliesArrivingInPiecesAreJoined) {
  const std::int32_t handle = OpenDevice();
  // Set after the open, so it affects just the read below: its four-byte reply arrives in four
  // port reads, which the client has to put together in order.
  m_monitor->maxBytesPerRead = 1;
  m_monitor->SetWord(kMailbox, 0x12345678);
  std::uint32_t value = 0;
  EXPECT_EQ(Read(handle, kMailbox, &value), DeviceError::kNone);
  EXPECT_EQ(value, 0x12345678u);
}

TEST_F(SambaClientTest, ReplyCutShortIsATimeout) {
  const std::int32_t handle = OpenDevice();
  // Two of a word's four bytes arrive. The client must report the missing rest rather than return
  // a half-filled value.
  m_monitor->replyBytesKept = 2;
  std::uint32_t value = 0;
  EXPECT_EQ(Read(handle, kMailbox, &value), DeviceError::kTimeout);
}

TEST_F(SambaClientTest, StrayBytesBeforeAQueryAreAProtocolError) {
  const std::int32_t handle = OpenDevice();
  // Placed in the output before the command goes out, so it cannot be part of a reply. Taken as
  // one, it would shift the word by a byte, and the client reports this as a protocol error, not
  // as a timeout.
  m_monitor->output.push_back('>');
  std::uint32_t value = 0;
  EXPECT_EQ(Read(handle, kMailbox, &value), DeviceError::kProtocol);
}

TEST_F(SambaClientTest, LeftoverOutputOfAnEarlierSessionIsDroppedAtOpen) {
  // These bytes already wait when the port is opened, in contrast to output that turns up later.
  // An ID of 0x55555555 would mean they had been taken for a reply.
  m_monitor->output.assign(300, 0x55);
  const std::int32_t handle = OpenDevice();
  std::uint32_t id = 0;
  EXPECT_EQ(ReadChipId(handle, &id), DeviceError::kNone);
  EXPECT_EQ(id, 0x270B0A40u);
}

TEST_F(SambaClientTest, LostPortIsReportedOnWriteAndOnRead) {
  {
    const std::int32_t handle = OpenDevice();
    // The value is the index of the write that fails; with the current count it is the very next
    // one. The block write afterwards must report the same loss.
    m_monitor->loseOnWrite = m_monitor->writes.size();
    std::int32_t error = 0;
    m_client->WriteWord(handle, 0, 0x00202004, &error);
    EXPECT_EQ(error, DeviceError::kPortLost);
    std::vector<std::uint8_t> data(16);
    m_client->WriteBlock(handle, 0x00202100, data.data(), 16, &error);
    EXPECT_EQ(error, DeviceError::kPortLost);
  }
  // The first monitor is still set to lose its port, so the read half of the test starts with a
  // new one and a new handle.
  m_monitor = std::make_shared<FakeMonitor>();
  const std::int32_t handle = OpenDevice();
  m_monitor->lostOnRead = true;
  std::uint32_t value = 0;
  EXPECT_EQ(Read(handle, kMailbox, &value), DeviceError::kPortLost);
}

// A handle that was never given out (42) and one already closed are treated alike: the call
// returns kSOk and puts kBadHandle in the error word. Close has no error word, so it reports the
// same condition through its return value.
TEST_F(SambaClientTest, HandlesThatAreNotOpenGiveADeviceError) {
  std::uint32_t value = 0;
  std::int32_t error = 0;
  EXPECT_EQ(m_client->ReadWord(42, &value, kChipIdAddress, &error), kSOk);
  EXPECT_EQ(error, DeviceError::kBadHandle);
  const std::int32_t handle = OpenDevice();
  EXPECT_EQ(m_client->Close(handle), kSOk);
  EXPECT_EQ(m_client->WriteWord(handle, 0, 0x00202004, &error), kSOk);
  EXPECT_EQ(error, DeviceError::kBadHandle);
  EXPECT_EQ(m_client->Go(handle, 0x00202000, &error), kSOk);
  EXPECT_EQ(error, DeviceError::kBadHandle);
  EXPECT_EQ(m_client->Close(handle), kEInvalidArg);
}

TEST_F(SambaClientTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  const std::int32_t handle = OpenDevice();
  const std::size_t sent = m_monitor->writes.size();
  std::uint32_t value = 0;
  std::int32_t error = 0;
  std::uint8_t byte = 0;
  std::int32_t newHandle = 0;
  struct Case {
    const char* what;
    HResult got;
    HResult expected;
  };
  // The calls run while this table is being built, in the order of the rows, which is why the
  // count of writes is taken above it. The row past 4 GB asks for two bytes at 0xFFFFFFFF, the
  // second of which would lie outside the 32-bit address range.
  const Case cases[] = {
      {"Open without handle", m_client->Open("/dev/ttyACM0", nullptr), kEPointer},
      {"Open without name", m_client->Open(nullptr, &newHandle), kEPointer},
      {"WriteWord without error", m_client->WriteWord(handle, 0, 0x00202004, nullptr), kEPointer},
      {"WriteWord unaligned", m_client->WriteWord(handle, 0, 0x00202006, &error), kEInvalidArg},
      {"ReadWord without value", m_client->ReadWord(handle, nullptr, kChipIdAddress, &error), kEPointer},
      {"ReadWord without error", m_client->ReadWord(handle, &value, kChipIdAddress, nullptr), kEPointer},
      {"ReadWord unaligned", m_client->ReadWord(handle, &value, 0x00202001, &error), kEInvalidArg},
      {"WriteBlock negative", m_client->WriteBlock(handle, 0x00202000, &byte, -1, &error), kEInvalidArg},
      {"WriteBlock without bytes", m_client->WriteBlock(handle, 0x00202000, nullptr, 4, &error), kEPointer},
      {"WriteBlock past 4 GB", m_client->WriteBlock(handle, 0xFFFFFFFF, &byte, 2, &error), kEInvalidArg},
      {"WriteBlock without error", m_client->WriteBlock(handle, 0x00202000, &byte, 1, nullptr), kEPointer},
      {"Go without error", m_client->Go(handle, 0x00202000, nullptr), kEPointer},
      {"Scan without table", m_client->Scan(nullptr), kEPointer},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(m_monitor->writes.size(), sent);
}

TEST_F(SambaClientTest, UnopenablePortsGiveAHandleThatReportsWhy) {
  m_ports = {{"\\usb\\ARM0", "/dev/ttyACM3"}};
  struct Case {
    const char* name;
    std::optional<PortOpenFailure> refusal;
    // Paths the client must have passed to openPort. An unknown scan name and an empty name leave
    // it empty: they fail before a port is tried.
    std::vector<std::string> opened;
    std::int32_t error;
    std::string reason;
  };
  const Case cases[] = {
      {"\\usb\\ARM7", {}, {}, DeviceError::kOpenFailed, "\\usb\\ARM7: no such boot monitor is connected"},
      {"", {}, {}, DeviceError::kOpenFailed, "no device name"},
      {"/dev/ttyACM9",
       PortOpenFailure{false, "/dev/ttyACM9: Permission denied"},
       {"/dev/ttyACM9"},
       DeviceError::kOpenFailed,
       "/dev/ttyACM9: Permission denied"},
      {"\\usb\\ARM0",
       PortOpenFailure{true, "/dev/ttyACM3: in use by another program"},
       {"/dev/ttyACM3"},
       DeviceError::kPortBusy,
       "/dev/ttyACM3: in use by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The paths pile up over the life of the fixture, so they are cleared to compare this case's
    // open alone.
    m_openedPaths.clear();
    m_refusal = c.refusal;
    const std::int32_t handle = OpenDevice(c.name);
    // A failed open still yields a real handle, which the caller needs for asking the reason and
    // must close like any other.
    EXPECT_NE(handle, 0);
    EXPECT_EQ(m_openedPaths, c.opened);
    std::uint32_t id = 0;
    EXPECT_EQ(ReadChipId(handle, &id), c.error);
    EXPECT_EQ(m_client->FailureReason(handle), c.reason);
    EXPECT_EQ(m_client->Close(handle), kSOk);
    EXPECT_EQ(m_client->FailureReason(handle), "") << "closed";
  }
  m_refusal.reset();
  EXPECT_EQ(m_client->FailureReason(OpenDevice()), "") << "opened";
}

TEST_F(SambaClientTest, ScannedNamesOpenTheirPorts) {
  m_ports = {{"\\usb\\ARM0", "/dev/ttyACM3"}, {"\\usb\\ARM1", "/tmp/sim/ttyACM-sim"}};
  std::array<std::array<char, kScanNameBytes>, kScanSlots> buffers{};
  std::array<char*, kScanSlots> table{};
  // The caller provides a buffer for each slot. Scan fills the buffers in order and sets the slot
  // after the last name to null, which overwrites just the pointer; the memory stays with
  // `buffers`.
  for (int i = 0; i < kScanSlots; ++i) table[i] = buffers[i].data();
  ASSERT_EQ(m_client->Scan(table.data()), kSOk);
  EXPECT_STREQ(table[0], "\\usb\\ARM0");
  EXPECT_STREQ(table[1], "\\usb\\ARM1");
  EXPECT_EQ(table[2], nullptr);

  const std::int32_t handle = OpenDevice(table[1]);
  EXPECT_EQ(m_openedPaths, std::vector<std::string>{"/tmp/sim/ttyACM-sim"});
  std::uint32_t id = 0;
  EXPECT_EQ(ReadChipId(handle, &id), DeviceError::kNone);
}

TEST_F(SambaClientTest, ScanStaysInsideTheCallersTable) {
  // More ports than slots. Port 1 is left out because its name does not fit, so the table takes
  // port 0 and ports 2 to 19, 19 names in all, and the last slot is left for the null.
  for (int i = 0; i < 25; ++i) m_ports.push_back({"\\usb\\ARM" + std::to_string(i), "/dev/ttyACM" + std::to_string(i)});
  m_ports[1].name = "\\usb\\" + std::string(kScanNameBytes - 5, 'L');  // 256 chars: no room for the NUL
  m_ports[2].name = "\\usb\\" + std::string(kScanNameBytes - 6, 'K');  // 255 chars: fits

  // Each buffer sits in a larger block whose tail must stay untouched.
  constexpr char kGuard = '\x7E';
  // The 16 extra bytes behind each buffer hold a known value, so a name or its terminating null
  // written past kScanNameBytes would be noticed at the end.
  std::vector<std::vector<char>> buffers(kScanSlots, std::vector<char>(kScanNameBytes + 16, kGuard));
  std::array<char*, kScanSlots + 1> table{};
  table[kScanSlots] = reinterpret_cast<char*>(&table);  // beyond the 20 slots: must stay
  for (int i = 0; i < kScanSlots; ++i) table[i] = buffers[i].data();
  ASSERT_EQ(m_client->Scan(table.data()), kSOk);

  int named = 0;
  while (named < kScanSlots && table[named]) ++named;
  EXPECT_EQ(named, kScanSlots - 1) << "the last slot carries the terminating null";
  EXPECT_EQ(std::string(table[0]), "\\usb\\ARM0");
  EXPECT_EQ(std::string(table[1]).size(), static_cast<std::size_t>(kScanNameBytes - 1));
  // The slots close up over the port that was left out: table[1] holds port 2, and table[2]
  // already holds port 3.
  EXPECT_EQ(std::string(table[2]), "\\usb\\ARM3");
  EXPECT_EQ(table[kScanSlots], reinterpret_cast<char*>(&table));
  for (const std::vector<char>& buffer : buffers) {
    for (std::size_t i = kScanNameBytes; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kGuard);
  }

  std::array<char*, kScanSlots> holes{};
  // Scan insists on a buffer in each slot and refuses the table otherwise, even though slots after
  // the last name would not be needed.
  holes[0] = buffers[0].data();  // the second slot is missing
  EXPECT_EQ(m_client->Scan(holes.data()), kEPointer);
}

TEST(InStepReply, OnlyAVersionLineFollowedByExactlyOneWordEndsGettingInStep) {
  // The chip ID as the monitor sends it, low byte first, for 0x270B0A40. It contains 0x0A, a line
  // feed, so a line end cannot simply be searched for from the back of the reply.
  const std::string id("\x40\x0A\x0B\x27", 4);
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> version;  // nothing: not in step
  };
  // With a word cut to three bytes after \n\r, the last four bytes would be 0D 40 0A 0B and read
  // as 0x0B0A400D, so such a reply must not pass. In the row with \x01 the literal is split before
  // "abc" because those letters are hex digits and would otherwise become part of the escape.
  const Case cases[] = {
      {"the pair's replies", "\n\rv1.4 Nov 10 2004 14:46:41\n\r" + id, "v1.4 Nov 10 2004 14:46:41"},
      // The ID's last byte is printable: stale text before the line is taken along.
      {"after a chip ID of an earlier pair", id + "v1.4\n\r" + id, "'v1.4"},
      {"ended \\r\\n", "v1.4\r\n" + id, "v1.4"},
      {"ended \\n", "v1.4\n" + id, "v1.4"},
      {"ended \\r", "v1.4\r" + id, "v1.4"},
      {"an empty line after it", "v1.4\n\r\n\r" + id, "v1.4"},
      {"a prompt after it", "v1.4\n\r>" + id, "v1.4"},
      {"a prompt before it", "\n\r> SAM-BA v2\n\r" + id, "SAM-BA v2"},
      {"stale printable bytes before the line", "Nov 10 vv1.4\n\r" + id, "Nov 10 vv1.4"},
      {"a mailbox tail ending in equal words", std::string(20, '\0'), std::nullopt},
      {"a word after the version line, then one byte more", "v1.4\n\r" + id + "x", std::nullopt},
      // A word cut short by one byte: the line end's last byte would lead the chip ID.
      {"three bytes after \\n\\r", "v1.4\n\r" + id.substr(0, 3), std::nullopt},
      {"three bytes after \\r\\n", "v1.4\r\n" + id.substr(0, 3), std::nullopt},
      {"three bytes after a prompt", "v1.4\n\r>" + id.substr(0, 3), std::nullopt},
      {"no line end", "v1.4" + id, std::nullopt},
      {"a prompt but no line end", "v1.4>" + id, std::nullopt},
      {"only line ends and a prompt", "\n\r\n\r>" + id, std::nullopt},
      {"an unprintable byte in the line",
       "v1.4\x01"
       "abc\n\r" +
           id,
       "abc"},
      {"an unprintable line", "\x01\x02\n\r" + id, std::nullopt},
      {"a line longer than 64 bytes", "v" + std::string(64, 'a') + "\n\r" + id, std::nullopt},
      {"a line of 64 bytes", "v" + std::string(63, 'a') + "\n\r" + id, "v" + std::string(63, 'a')},
      {"more empty lines after it than may stand there", "v1.4" + std::string(9, '\n') + id, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    const std::optional<InStepReply> reply = JudgeInStepReply(bytes);
    // A case without a version must be rejected altogether; there is no reply to look into, so the
    // loop goes on.
    if (!c.version) {
      EXPECT_FALSE(reply.has_value());
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->version, *c.version);
    EXPECT_EQ(reply->chipId, 0x270B0A40u);
  }
}

// A port whose replies come a fixed time after the command, on the real clock, and whose device
// still sends the stale tail of a cut-off session a little after the port opens.
class TimedMonitorPort final : public SerialPort {
 public:
  // Queues the stale bytes under one common due time, counted from the construction of the port,
  // which happens when the client opens it.
  TimedMonitorPort(std::shared_ptr<FakeMonitor> monitor, milliseconds replyDelay, const std::string& stale,
                   milliseconds staleAfter)
      : m_monitor(std::move(monitor)), m_replyDelay(replyDelay) {
    const auto at = Clock::now() + staleAfter;
    for (const char byte : stale) m_pending.push_back({at, static_cast<std::uint8_t>(byte)});
  }
  // Hands the command to the monitor at once and moves the answer it produces into the timed
  // queue. The write itself takes no time, so the time limit is not used.
  PortStatus Write(std::span<const std::uint8_t> bytes, milliseconds) override {
    m_monitor->writes.emplace_back(bytes.begin(), bytes.end());
    m_monitor->Receive(m_monitor->writes.back());
    // A reply never becomes due before bytes queued earlier, which keeps the queue in time order;
    // Read relies on that by looking at the front alone. With an empty queue the default time
    // point is the clock's epoch, so the reply is due after the plain delay.
    const auto at =
        std::max(Clock::now() + m_replyDelay, m_pending.empty() ? Clock::time_point{} : m_pending.back().at);
    for (const std::uint8_t byte : m_monitor->output) m_pending.push_back({at, byte});
    // The bytes now live in the queue; left in the output they would be queued again at the next
    // write.
    m_monitor->output.clear();
    return PortStatus::kOk;
  }
  // Returns as soon as at least one byte is due, perhaps with fewer than asked for, and otherwise
  // sleeps until the next byte or the deadline. There is no lock around the queue, so Read and
  // Write must not run at the same time.
  PortRead Read(std::span<std::uint8_t> buffer, milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      std::size_t n = 0;
      while (n < buffer.size() && !m_pending.empty() && m_pending.front().at <= Clock::now()) {
        buffer[n++] = m_pending.front().byte;
        m_pending.pop_front();
      }
      // Bytes already due are handed over before the deadline is looked at, so a read with a time
      // limit of zero still gets them. An empty buffer returns at once instead of waiting.
      if (n > 0 || buffer.empty()) return {PortStatus::kOk, n};
      if (Clock::now() >= deadline) return {PortStatus::kTimeout, 0};
      // Sleeps to the earlier of the two times and then goes round again, so a byte due exactly at
      // the deadline is still collected before the timeout is reported.
      std::this_thread::sleep_until(m_pending.empty() ? deadline : std::min(deadline, m_pending.front().at));
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct TimedByte {
    Clock::time_point at;
    std::uint8_t byte;
  };
  std::shared_ptr<FakeMonitor> m_monitor;
  milliseconds m_replyDelay;
  std::deque<TimedByte> m_pending;
};

TEST(GettingInStep, AStaleTailEndingInEqualWordsAndAPauseIsNotTakenForTheChipId) {
  // The tail of a cut-off session's mailbox read (equal words) arrives after the drain and
  // before the probes' replies, with more than the settle margin between them.
  struct Case {
    const char* name;
    std::string stale;
  };
  // Twenty zero bytes are the length of a whole mailbox reply and end in equal words; the second
  // tail is 0xEA000004 twice. A client that trusted two equal words alone would take either for a
  // chip ID.
  const Case cases[] = {
      {"mailbox tail", std::string(20, '\0')},
      {"two equal words of a cut-off run", std::string("\x04\x00\x00\xEA\x04\x00\x00\xEA", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto monitor = std::make_shared<FakeMonitor>();
    monitor->SetWord(kChipIdAddress, 0x270B0A40);
    SambaEnvironment environment;
    environment.scan = [] { return std::vector<MonitorPort>{}; };
    environment.openPort = [&](const std::string&, PortOpenFailure*) -> std::unique_ptr<SerialPort> {
      // The stale bytes are due 10 ms after the port opens and the replies 40 ms after their
      // commands, which leaves about 30 ms of quiet between them. The time limits are the
      // environment's own defaults here, not the fixture's.
      return std::make_unique<TimedMonitorPort>(monitor, milliseconds(40), c.stale, milliseconds(10));
    };
    SambaClient client(std::move(environment));
    std::int32_t handle = 0;
    ASSERT_EQ(client.Open("/dev/ttyACM0", &handle), kSOk);
    std::uint32_t id = 0;
    std::int32_t error = -1;
    ASSERT_EQ(client.ReadWord(handle, &id, kChipIdAddress, &error), kSOk);
    EXPECT_EQ(error, DeviceError::kNone);
    EXPECT_EQ(id, 0x270B0A40u) << "the real chip ID, not the stale words";
    EXPECT_EQ(monitor->writes, (std::vector<std::string>{"N#", "V#", "wFFFFF240,4#"})) << "no probe repeated";
  }
}

TEST_F(SambaClientTest, VersionIsTheLineVAnswersOrNothingWhenItIsNoVersion) {
  struct Case {
    const char* name;
    std::string reply;  // to every V#, the open's included
    std::string shown;
  };
  // What comes back is the bare line: line ends, empty lines, a prompt and the blank after it are
  // removed, so "\r\n\r\n> v2.0\r\n" gives "v2.0". A reply that is no version gives an empty text
  // and still no device error.
  const Case cases[] = {
      {"the monitor's own", "v1.4 Nov 10 2004 14:46:41\n\r", "v1.4 Nov 10 2004 14:46:41"},
      {"ended \\r\\n", "v1.4 Nov 10 2004 14:46:41\r\n", "v1.4 Nov 10 2004 14:46:41"},
      {"ended \\n", "v1.4\n", "v1.4"},
      {"ended \\r", "v1.4\r", "v1.4"},
      {"an empty line after it", "v1.4\n\r\n\r", "v1.4"},
      {"a prompt after it", "v1.4\n\r>", "v1.4"},
      {"empty lines and a prompt before it", "\r\n\r\n> v2.0\r\n", "v2.0"},
      {"another text", "SAM-BA 2.18\n\r", "SAM-BA 2.18"},
      {"empty", "\n\r", ""},
      {"no reply", "", ""},
      {"unprintable", "\x01\x02\xFF\n\r", ""},
      {"too long for a line", std::string(100, 'v') + "\n\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_monitor = std::make_shared<FakeMonitor>();
    m_monitor->SetWord(kChipIdAddress, 0x270B0A40);
    m_monitor->versionReply = c.reply;
    const std::int32_t handle = OpenDevice();
    // Starts with a text so that an empty result has to be written by the client and cannot merely
    // be left over.
    std::string text = "old";
    std::int32_t error = -1;
    ASSERT_EQ(m_client->ReadVersion(handle, &text, &error), kSOk);
    EXPECT_EQ(error, DeviceError::kNone);
    EXPECT_EQ(text, c.shown);
    m_monitor->SetWord(kMailbox, 0x12345678);
    std::uint32_t value = 0;
    // Bytes of the V# reply left unread, such as the tail of the overlong line, would stand before
    // this read's answer and make it fail as a protocol error.
    EXPECT_EQ(Read(handle, kMailbox, &value), DeviceError::kNone) << "the link stays in step";
    EXPECT_EQ(value, 0x12345678u);
  }
}

TEST_F(SambaClientTest, BlockReadsComeInPiecesOfNoMultipleOf64Bytes) {
  struct Case {
    std::uint32_t count;
    std::vector<std::uint32_t> pieces;
  };
  constexpr std::uint32_t kPiece = SambaClient::kReadPiece;
  // A remainder that is a multiple of 64 is split one byte short: 64 becomes 63 + 1 and 128
  // becomes 127 + 1. The last row leaves 127 bytes after two full pieces, which is no multiple and
  // goes out in one command.
  const Case cases[] = {
      {20, {20}},
      {64, {63, 1}},
      {256, {255, 1}},
      {3 * kPiece + 128, {kPiece, kPiece, kPiece, 127, 1}},
      {2 * kPiece + 2 * 64 - 1, {kPiece, kPiece, 127}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    m_monitor = std::make_shared<FakeMonitor>();
    m_monitor->SetWord(kChipIdAddress, 0x270B0A40);
    const std::int32_t handle = OpenDevice();
    for (std::uint32_t i = 0; i < c.count; ++i) m_monitor->memory[0x00100000 + i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> bytes(c.count);
    std::int32_t error = -1;
    ASSERT_EQ(m_client->ReadBlock(handle, 0x00100000, bytes.data(), static_cast<std::int32_t>(c.count), &error), kSOk);
    EXPECT_EQ(error, DeviceError::kNone);
    std::vector<std::uint32_t> pieces;
    for (const std::string& w : CommandWrites()) {
      ASSERT_EQ(w.front(), 'R') << w;
      // Takes the length from the text after the comma, which is in hex and ends at the '#':
      // "R00100000,0000003F#" gives 63.
      pieces.push_back(static_cast<std::uint32_t>(std::strtoul(w.substr(w.find(',') + 1).c_str(), nullptr, 16)));
    }
    EXPECT_EQ(pieces, c.pieces);
    for (std::uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(i * 7)) << i;
    // The monitor is new for each case, so this covers the reads of the open as well as those of
    // the block.
    for (const milliseconds limit : m_monitor->readLimits) EXPECT_GT(limit, milliseconds::zero());
  }
}

TEST_F(SambaClientTest, ABlockReadCutShortTimesOutAndSticks) {
  const std::int32_t handle = OpenDevice();
  // Not a byte of the 1000 arrives. The call still returns kSOk, and the timeout is found in the
  // error word.
  m_monitor->silent = true;
  std::vector<std::uint8_t> bytes(1000);
  std::int32_t error = -1;
  ASSERT_EQ(m_client->ReadBlock(handle, 0x00100000, bytes.data(), 1000, &error), kSOk);
  EXPECT_EQ(error, DeviceError::kTimeout);
  m_monitor->silent = false;
  std::uint32_t value = 0;
  // The monitor answers again, but the handle keeps its error, since late bytes of the block could
  // be taken for this word.
  EXPECT_EQ(Read(handle, kMailbox, &value), DeviceError::kTimeout) << "the stream is out of step after it";
}

}  // namespace
}  // namespace castorel
