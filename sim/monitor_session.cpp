/*
 * Turns the host's byte stream into monitor commands, runs them on the chip and sends the replies
 * to the sink. Feed splits the stream by m_dataRemaining: above zero, bytes go straight into chip
 * memory; at zero, they gather in m_line until '#' ends a command, which is parsed and executed.
 * An S command raises m_dataRemaining and so switches the stream to data. This state outlives a
 * Feed call, so input may be cut anywhere. Modelled link time is added to the chip's clock before
 * a reply is sent, so the statistics include it.
 */
#include "sim/monitor_session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "sim/hex_text.h"

namespace castorel::sim {

namespace {

// A full command needs 18 characters (letter, 8 digits, comma, 8 digits); the rest is room for
// leading zeros, and the cap stops a stream without '#' from growing the line.
constexpr size_t kMaxLineLength = 64;
// Where flash applets are uploaded (ours and bossac's): such an upload is code, not data.
constexpr uint32_t kAppletLoadAddress = 0x00202000;
constexpr size_t kReadChunk = 4096;

std::optional<uint32_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return std::nullopt;
}

bool IsKnownCommand(char letter) {
  constexpr std::string_view kLetters = "NTVwhoWHOSRG";
  return kLetters.find(letter) != std::string_view::npos;
}

const char* OutcomeText(RunResult::Outcome outcome) {
  switch (outcome) {
    case RunResult::Outcome::Returned: return "returned";
    case RunResult::Outcome::TimedOut: return "did not return in time";
    case RunResult::Outcome::Stopped: return "was stopped";
    case RunResult::Outcome::Fault: return "faulted";
    case RunResult::Outcome::ThumbReturn: return "returned in Thumb state without interworking";
  }
  return "?";
}

}  // namespace

MonitorSession::MonitorSession(Chip& chip, ReplySink& sink) : m_chip(chip), m_sink(sink) {}

// The state is checked again after every step because one piece may hold a command, its data and
// the next command. A '#' inside upload data is therefore data. ReceiveData shortens `bytes`
// itself.
void MonitorSession::Feed(std::span<const uint8_t> bytes) {
  m_chip.Stats().bytesIn += bytes.size();
  while (!bytes.empty()) {
    if (m_dataRemaining > 0) {
      ReceiveData(bytes);
    } else {
      TakeCommandByte(bytes.front());
      bytes = bytes.subspan(1);
    }
  }
}

// The count rises before a command runs, so with a limit of 3 and a third command S of 100 bytes
// this stays false until all 100 have arrived.
bool MonitorSession::LimitReached() const {
  return m_commandLimit && m_chip.Stats().commands >= *m_commandLimit && m_dataRemaining == 0;
}

void MonitorSession::TakeCommandByte(uint8_t byte) {
  if (byte != '#') {
    // Line ends and autobaud bytes between commands carry nothing.
    if (m_line.empty() && (byte == '\r' || byte == '\n' || byte == ' ' || byte >= 0x80 || byte == 0)) return;
    if (m_line.size() < kMaxLineLength) {
      m_line.push_back(static_cast<char>(byte));
    } else {
      // Remembered until the next '#', so that the 64 characters kept are not run as if they were
      // the whole command.
      m_lineOverflow = true;
    }
    return;
  }
  const std::optional<Command> command = m_lineOverflow ? std::nullopt : ParseLine();
  m_line.clear();
  m_lineOverflow = false;
  // Tested after the line is cleared: commands past the limit vanish without a reply and are not
  // counted.
  if (m_commandLimit && m_chip.Stats().commands >= *m_commandLimit) return;
  if (!command) {
    if (m_terminalMode) Prompt();
    return;
  }
  DeviceStats& stats = m_chip.Stats();
  ++stats.commands;
  if (!stats.firstCommandAt) stats.firstCommandAt = m_chip.Clock().Now();
  Execute(*command);
}

// "S202000,10" gives letter S, address 0x202000 and value 0x10. Missing digits leave a zero, and
// beyond eight significant digits the top ones shift out, leaving the low 32 bits.
std::optional<MonitorSession::Command> MonitorSession::ParseLine() const {
  if (m_line.empty() || !IsKnownCommand(m_line[0])) return std::nullopt;
  Command command;
  command.letter = m_line[0];
  size_t i = 1;
  for (; i < m_line.size() && HexDigit(m_line[i]); ++i) command.address = command.address << 4 | *HexDigit(m_line[i]);
  if (i < m_line.size() && m_line[i] == ',') {
    command.hasValue = true;
    for (++i; i < m_line.size() && HexDigit(m_line[i]); ++i) {
      command.value = command.value << 4 | *HexDigit(m_line[i]);
    }
  }
  // Any character left over rejects the whole line, so a damaged number is not run with the part
  // that parsed.
  if (i != m_line.size()) return std::nullopt;
  return command;
}

void MonitorSession::ReceiveData(std::span<const uint8_t>& bytes) {
  const size_t count = std::min<size_t>(bytes.size(), m_dataRemaining);
  // m_corruptAt is relative to the current piece. For a 100-byte upload it starts at 50; a first
  // piece of 30 lowers it to 20, and byte 20 of the next piece, byte 50 overall, is flipped.
  if (m_corruptAt && *m_corruptAt < count) {
    std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    damaged[*m_corruptAt] ^= 0x01;
    m_chip.WriteBlock(m_dataAddress, damaged);
    m_corruptAt.reset();
  } else {
    if (m_corruptAt) *m_corruptAt -= static_cast<uint32_t>(count);
    m_chip.WriteBlock(m_dataAddress, bytes.first(count));
  }
  Transfer(count);
  m_dataAddress += static_cast<uint32_t>(count);
  m_dataRemaining -= static_cast<uint32_t>(count);
  bytes = bytes.subspan(count);
}

void MonitorSession::Execute(const Command& command) {
  if (m_trace) {
    char text[64];
    std::snprintf(text, sizeof text, "%8.6f %c %08X,%08X", m_chip.Clock().Seconds(), command.letter, command.address,
                  command.value);
    m_trace(text);
  }
  // A register write or code started by G may reset the chip while the command runs; the
  // comparison after the switch notices it.
  const uint64_t resetsBefore = m_chip.Stats().resets;
  switch (command.letter) {
    case 'N':
      RoundTrip();
      m_terminalMode = false;
      Reply("\n\r");
      break;
    case 'T':
      RoundTrip();
      // The reply depends on the mode before this command, so the flag is set afterwards.
      Reply(m_terminalMode ? "\n\r\n\r>" : "\n\r>");
      m_terminalMode = true;
      break;
    case 'V':
      // A monitor that gives no version line answers nothing in binary mode.
      if (m_versionReply.empty() && !m_terminalMode) break;
      RoundTrip();
      if (!m_versionReply.empty()) Reply(m_versionReply);
      if (m_terminalMode) Reply(">");
      break;
    case 'o': ReadAndReply(command, 1); break;
    case 'h': ReadAndReply(command, 2); break;
    case 'w': ReadAndReply(command, 4); break;
    case 'O':
    case 'H':
    case 'W': {
      const unsigned size = command.letter == 'O' ? 1 : command.letter == 'H' ? 2 : 4;
      m_chip.Write(command.address, size, command.value);
      if (m_terminalMode) Prompt();
      break;
    }
    case 'S':
      m_dataAddress = command.address;
      m_dataRemaining = command.value;
      m_corruptAt.reset();
      // The order of the tests matters: applet and empty uploads stop before the increment and so
      // do not use up a number. An unset m_corruptTransfer equals no count.
      if (command.address != kAppletLoadAddress && command.value > 0 && ++m_dataTransfers == m_corruptTransfer) {
        m_corruptAt = command.value / 2;  // a byte in the middle of it
      }
      break;
    case 'R': {
      // The ROM's trouble with reads of a power of two over 32 bytes over USB, widened to every
      // multiple of 64 over 32 (a transfer ending on a full packet that needs a zero-length
      // packet): the last byte never comes.
      const bool troubled = command.value > 32 && command.value % 64 == 0;
      // A read of 64 bytes sends 63, while one of 32 or 100 is sent whole.
      const uint32_t length = troubled ? command.value - 1 : command.value;
      RoundTrip();
      Transfer(length);
      SendMemory(command.address, length);
      break;
    }
    case 'G': {
      // Binary mode answers nothing, so the host waits for no round trip here.
      const RunResult result = m_chip.Go(command.address);
      if (!result.Returned() && m_log) {
        // The emulator's detail has no bound on its length; the line keeps all of it.
        m_log("code started at " + Hex32(command.address) + " " + OutcomeText(result.outcome) + " (pc " +
              Hex32(result.pc) + (result.detail.empty() ? "" : ", " + result.detail) + ")");
      }
      if (m_terminalMode) Prompt();
      break;
    }
  }
  // A reset restarts the monitor in its initial mode.
  if (m_chip.Stats().resets != resetsBefore) m_terminalMode = false;
}

// The round trip comes first, so the chip is read at the later device time. Binary mode sends the
// value low byte first: 0x12345678 goes out as 78 56 34 12.
void MonitorSession::ReadAndReply(const Command& command, unsigned size) {
  RoundTrip();
  const uint32_t value = m_chip.Read(command.address, size);
  if (m_terminalMode) {
    char text[24];
    // Two digits per byte, zero-padded: a halfword of 0xAB prints as 0x00AB.
    std::snprintf(text, sizeof text, "0x%0*X\n\r>", static_cast<int>(size * 2), value);
    Reply(text);
    return;
  }
  std::array<uint8_t, 4> bytes{};
  for (unsigned i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  Send({bytes.data(), size});
}

// Works in chunks so that a huge length needs no equally huge buffer: 10000 bytes go as 4096, 4096
// and 1808. A length of zero sends nothing.
void MonitorSession::SendMemory(uint32_t address, uint32_t length) {
  std::vector<uint8_t> chunk;
  uint64_t remaining = length;
  while (remaining > 0) {
    chunk.resize(static_cast<size_t>(std::min<uint64_t>(remaining, kReadChunk)));
    m_chip.ReadBlock(address, chunk);
    if (!Send(chunk)) return;  // the host left mid-reply
    address += static_cast<uint32_t>(chunk.size());
    remaining -= chunk.size();
  }
}

void MonitorSession::Reply(std::string_view text) {
  Send({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// A reply the sink did not fully take counts neither as bytes out nor as the last reply, even if
// part of it left.
bool MonitorSession::Send(std::span<const uint8_t> bytes) {
  if (!m_sink.Send(bytes)) return false;
  m_chip.Stats().bytesOut += bytes.size();
  m_chip.Stats().lastReplyAt = m_chip.Clock().Now();
  return true;
}

void MonitorSession::Prompt() {
  RoundTrip();
  Reply("\n\r>");
}

void MonitorSession::RoundTrip() {
  if (m_linkTimeModelled) m_chip.Clock().Advance(kReplyRoundTrip);
  // Counted even when the link's time is not modelled, since the host waits either way.
  ++m_chip.Stats().roundTrips;
}

void MonitorSession::Transfer(uint64_t bytes) {
  if (!m_linkTimeModelled) return;
  const std::chrono::nanoseconds time = UsbTransferTime(bytes);
  m_chip.Clock().Advance(time);
  m_chip.Stats().transferTime += time;
}

}  // namespace castorel::sim
