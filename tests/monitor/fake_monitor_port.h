#pragma once
// A serial port wired to a scripted SAM-BA monitor in memory: it parses the commands the
// client writes, keeps a word memory, and can go silent, cut replies short, chatter or
// vanish. Time limits are recorded, not waited, so the tests run instantly.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/serial_port.h"

namespace castorel::testing {

struct FakeMonitor {
  // Answer to N#; "\n\r" as a monitor leaving terminal mode does.
  std::string handshakeAnswer = "\n\r";
  // Answer to V#, whole.
  std::string versionReply = "v1.4 Nov 10 2004 14:46:41\n\r";
  // Memory the w, R and W commands and S data reach, byte by byte; unset bytes read 0.
  std::map<std::uint32_t, std::uint8_t> memory;
  std::vector<std::string> writes;  // every Write request, as sent
  std::vector<std::uint32_t> goAddresses;
  std::vector<std::chrono::milliseconds> readLimits;  // the limit of every Read that may wait

  bool silent = false;                     // answers nothing
  std::size_t replyBytesKept = 4;          // fewer than 4 cuts a word reply short
  std::size_t maxBytesPerRead = 0;         // > 0: hands out replies in small pieces
  std::optional<std::size_t> loseOnWrite;  // index of the Write request that fails
  bool lostOnRead = false;
  // A device still busy with a cut-off session: these replies to that session's queued
  // commands come out ahead of the answer to the next command received.
  std::string lateOutput;
  // Bytes taken as the data of an upload the cut-off session left half-sent.
  std::size_t swallowBytes = 0;

  std::deque<std::uint8_t> output;  // bytes sent and not yet read
  std::size_t pendingData = 0;      // S data still expected
  std::uint32_t dataAddress = 0;

  void Receive(const std::string& bytes);
  std::uint32_t Word(std::uint32_t address) const;
  void SetWord(std::uint32_t address, std::uint32_t value);
};

class FakeMonitorPort final : public SerialPort {
 public:
  explicit FakeMonitorPort(std::shared_ptr<FakeMonitor> monitor) : m_monitor(std::move(monitor)) {}
  PortStatus Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override;
  PortRead Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;

 private:
  std::shared_ptr<FakeMonitor> m_monitor;
};

}  // namespace castorel::testing
