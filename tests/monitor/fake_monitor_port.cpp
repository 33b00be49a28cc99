/*
 * Plays the device end of a serial link in memory. A port's Write hands its bytes to Receive,
 * which runs the commands at once and queues replies in output; Read later takes them from the
 * front. The test and the port share one FakeMonitor, so a test can set faults beforehand and
 * inspect memory and traffic afterwards.
 */
#include "tests/monitor/fake_monitor_port.h"

#include <algorithm>
#include <cstdlib>

namespace castorel::testing {

// Low byte first: bytes 40 09 08 27 from the address up give 0x27080940. Looking up with find
// leaves unset addresses out of the map.
std::uint32_t FakeMonitor::Word(std::uint32_t address) const {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const auto it = memory.find(address + i);
    value |= static_cast<std::uint32_t>(it == memory.end() ? 0 : it->second) << (8 * i);
  }
  return value;
}

void FakeMonitor::SetWord(std::uint32_t address, std::uint32_t value) {
  for (std::uint32_t i = 0; i < 4; ++i) memory[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void FakeMonitor::Receive(const std::string& bytes) {
  // Swallowed bytes go before any parsing. With swallowBytes at 10, a 4-byte write vanishes whole
  // and leaves 6; late output waits until a byte gets past this.
  std::size_t at = std::min(swallowBytes, bytes.size());
  swallowBytes -= at;
  if (at < bytes.size() && !lateOutput.empty()) {
    output.insert(output.end(), lateOutput.begin(), lateOutput.end());
    lateOutput.clear();
  }
  while (at < bytes.size()) {
    // Upload data is taken by count, never searched for '#', and may span several writes.
    if (pendingData > 0) {
      const std::size_t n = std::min(pendingData, bytes.size() - at);
      for (std::size_t i = 0; i < n; ++i) memory[dataAddress++] = static_cast<std::uint8_t>(bytes[at + i]);
      pendingData -= n;
      at += n;
      continue;
    }
    const std::size_t end = bytes.find('#', at);
    if (end == std::string::npos) return;  // the tests never split a command
    const std::string command = bytes.substr(at, end - at);
    at = end + 1;
    const char letter = command[0];
    const std::size_t comma = command.find(',');
    // "W400000,1F" gives address 0x400000 and argument 0x1F. Without a comma the count is huge and
    // substr stops at the end; no digits give 0.
    const auto address = static_cast<std::uint32_t>(std::strtoul(command.substr(1, comma - 1).c_str(), nullptr, 16));
    const auto argument =
        comma == std::string::npos
            ? 0u
            : static_cast<std::uint32_t>(std::strtoul(command.substr(comma + 1).c_str(), nullptr, 16));
    // Drops the command's effect too, not just its answer.
    if (silent) continue;
    switch (letter) {
      case 'N': output.insert(output.end(), handshakeAnswer.begin(), handshakeAnswer.end()); break;
      case 'V': output.insert(output.end(), versionReply.begin(), versionReply.end()); break;
      case 'W': SetWord(address, argument); break;
      case 'w': {
        const std::uint32_t value = Word(address);
        for (std::size_t i = 0; i < std::min<std::size_t>(replyBytesKept, 4); ++i) {
          output.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        break;
      }
      case 'R':
        for (std::uint32_t i = 0; i < argument; ++i) {
          const auto it = memory.find(address + i);
          output.push_back(it == memory.end() ? 0 : it->second);
        }
        break;
      case 'S':
        dataAddress = address;
        pendingData = argument;
        break;
      case 'G': goAddresses.push_back(address); break;
      default: break;
    }
  }
}

PortStatus FakeMonitorPort::Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds) {
  FakeMonitor& m = *m_monitor;
  // Once the index is reached every later write fails as well, because a failed one isn't added to
  // writes.
  if (m.loseOnWrite && m.writes.size() >= *m.loseOnWrite) return PortStatus::kLost;
  m.writes.emplace_back(bytes.begin(), bytes.end());
  m.Receive(m.writes.back());
  return PortStatus::kOk;
}

PortRead FakeMonitorPort::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) {
  FakeMonitor& m = *m_monitor;
  // Recorded before the loss check, so failing reads count; polls with a zero limit don't.
  if (timeout.count() > 0) m.readLimits.push_back(timeout);
  if (m.lostOnRead) return {PortStatus::kLost, 0};
  std::size_t n = std::min(buffer.size(), m.output.size());
  if (m.maxBytesPerRead > 0) n = std::min(n, m.maxBytesPerRead);
  std::copy_n(m.output.begin(), n, buffer.begin());
  m.output.erase(m.output.begin(), m.output.begin() + static_cast<std::ptrdiff_t>(n));
  if (n > 0 || buffer.empty()) return {PortStatus::kOk, n};
  // Nothing to hand out: a real port would wait the whole limit here.
  return {PortStatus::kTimeout, 0};
}

}  // namespace castorel::testing
