#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/chip.h"

namespace castorel::sim {

// Where the monitor's replies go. Send() returns false once the host is gone.
class ReplySink {
 public:
  virtual bool Send(std::span<const uint8_t> bytes) = 0;

 protected:
  ~ReplySink() = default;
};

inline constexpr std::string_view kMonitorVersion = "v1.4 Nov 10 2004 14:46:41";

// The SAM-BA boot monitor's command interpreter over USB: a byte-stream
// parser (commands and `S` data may be split or merged across reads) for
// binary mode and terminal mode.
class MonitorSession {
 public:
  MonitorSession(Chip& chip, ReplySink& sink);

  // Bytes from whichever host has the port: the monitor does not see one host leave and
  // the next come, so a half-received command or `S` upload continues with the next bytes.
  void Feed(std::span<const uint8_t> bytes);

  // After `limit` commands the monitor executes nothing more.
  void SetCommandLimit(std::optional<uint64_t> limit) { m_commandLimit = limit; }
  // True once the limit is met and nothing of the last command is pending.
  bool LimitReached() const;

  // V#'s whole reply in binary mode (terminal mode adds its prompt); the ROM's own by default.
  void SetVersionReply(std::string reply) { m_versionReply = std::move(reply); }
  // Fault injection: one bit of the Nth `S` transfer of data (counted from 1; an upload to the
  // applets' load address does not count) is flipped on its way into memory.
  void SetCorruptUpload(std::optional<uint64_t> transfer) { m_corruptTransfer = transfer; }
  // Off: the link's own time is not added to device time (a real bus carries the bytes).
  void SetLinkTimeModelled(bool modelled) { m_linkTimeModelled = modelled; }

  bool TerminalMode() const { return m_terminalMode; }
  // Receives one line per executed command when set.
  void SetTrace(std::function<void(std::string_view)> trace) { m_trace = std::move(trace); }
  // Receives a line for every uploaded program that did not return properly.
  void SetLog(std::function<void(std::string_view)> log) { m_log = std::move(log); }

 private:
  struct Command {
    char letter = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    bool hasValue = false;
  };

  void TakeCommandByte(uint8_t byte);
  void ReceiveData(std::span<const uint8_t>& bytes);
  std::optional<Command> ParseLine() const;
  void Execute(const Command& command);
  void ReadAndReply(const Command& command, unsigned size);
  void SendMemory(uint32_t address, uint32_t length);
  void Reply(std::string_view text);
  bool Send(std::span<const uint8_t> bytes);
  void Prompt();
  // Device time of a reply the host waits for, and of data on the bus.
  void RoundTrip();
  void Transfer(uint64_t bytes);

  Chip& m_chip;
  ReplySink& m_sink;
  bool m_terminalMode = false;
  std::string m_versionReply = std::string(kMonitorVersion) + "\n\r";
  bool m_linkTimeModelled = true;
  std::string m_line;
  bool m_lineOverflow = false;
  uint32_t m_dataAddress = 0;
  uint32_t m_dataRemaining = 0;
  std::optional<uint64_t> m_corruptTransfer;
  uint64_t m_dataTransfers = 0;
  std::optional<uint32_t> m_corruptAt;  // bytes still to come before the damaged one
  std::optional<uint64_t> m_commandLimit;
  std::function<void(std::string_view)> m_trace;
  std::function<void(std::string_view)> m_log;
};

}  // namespace castorel::sim
