#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/chip.h"

namespace castorel::sim {

// Where the monitor's replies go. send() returns false once the host is gone.
class ReplySink {
 public:
  virtual bool send(std::span<const uint8_t> bytes) = 0;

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
  void feed(std::span<const uint8_t> bytes);

  // After `limit` commands the monitor executes nothing more.
  void set_command_limit(std::optional<uint64_t> limit) { command_limit_ = limit; }
  // True once the limit is met and nothing of the last command is pending.
  bool limit_reached() const;

  bool terminal_mode() const { return terminal_mode_; }
  // Receives one line per executed command when set.
  void set_trace(std::function<void(std::string_view)> trace) { trace_ = std::move(trace); }
  // Receives a line for every uploaded program that did not return properly.
  void set_log(std::function<void(std::string_view)> log) { log_ = std::move(log); }

 private:
  struct Command {
    char letter = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    bool has_value = false;
  };

  void take_command_byte(uint8_t byte);
  void receive_data(std::span<const uint8_t>& bytes);
  std::optional<Command> parse_line() const;
  void execute(const Command& command);
  void read_and_reply(const Command& command, unsigned size);
  void send_memory(uint32_t address, uint32_t length);
  void reply(std::string_view text);
  bool send(std::span<const uint8_t> bytes);
  void prompt();
  // Device time of a reply the host waits for, and of data on the bus.
  void round_trip();
  void transfer(uint64_t bytes);

  Chip& chip_;
  ReplySink& sink_;
  bool terminal_mode_ = false;
  std::string line_;
  bool line_overflow_ = false;
  uint32_t data_address_ = 0;
  uint32_t data_remaining_ = 0;
  std::optional<uint64_t> command_limit_;
  std::function<void(std::string_view)> trace_;
  std::function<void(std::string_view)> log_;
};

}  // namespace castorel::sim
