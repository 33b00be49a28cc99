#include "sim/monitor_session.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <vector>

#include "sim/hex_text.h"

namespace castorel::sim {

namespace {

constexpr size_t kMaxLineLength = 64;
constexpr size_t kReadChunk = 4096;

std::optional<uint32_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return std::nullopt;
}

bool is_known_command(char letter) {
  constexpr std::string_view kLetters = "NTVwhoWHOSRG";
  return kLetters.find(letter) != std::string_view::npos;
}

const char* outcome_text(RunResult::Outcome outcome) {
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

MonitorSession::MonitorSession(Chip& chip, ReplySink& sink) : chip_(chip), sink_(sink) {}

void MonitorSession::feed(std::span<const uint8_t> bytes) {
  chip_.stats().bytes_in += bytes.size();
  while (!bytes.empty()) {
    if (data_remaining_ > 0) {
      receive_data(bytes);
    } else {
      take_command_byte(bytes.front());
      bytes = bytes.subspan(1);
    }
  }
}

bool MonitorSession::limit_reached() const {
  return command_limit_ && chip_.stats().commands >= *command_limit_ && data_remaining_ == 0;
}

void MonitorSession::take_command_byte(uint8_t byte) {
  if (byte != '#') {
    // Line ends and autobaud bytes between commands carry nothing.
    if (line_.empty() && (byte == '\r' || byte == '\n' || byte == ' ' || byte >= 0x80 || byte == 0)) return;
    if (line_.size() < kMaxLineLength) {
      line_.push_back(static_cast<char>(byte));
    } else {
      line_overflow_ = true;
    }
    return;
  }
  const std::optional<Command> command = line_overflow_ ? std::nullopt : parse_line();
  line_.clear();
  line_overflow_ = false;
  if (command_limit_ && chip_.stats().commands >= *command_limit_) return;
  if (!command) {
    if (terminal_mode_) prompt();
    return;
  }
  DeviceStats& stats = chip_.stats();
  ++stats.commands;
  if (!stats.first_command_at) stats.first_command_at = chip_.clock().now();
  execute(*command);
}

std::optional<MonitorSession::Command> MonitorSession::parse_line() const {
  if (line_.empty() || !is_known_command(line_[0])) return std::nullopt;
  Command command;
  command.letter = line_[0];
  size_t i = 1;
  for (; i < line_.size() && hex_digit(line_[i]); ++i) command.address = command.address << 4 | *hex_digit(line_[i]);
  if (i < line_.size() && line_[i] == ',') {
    command.has_value = true;
    for (++i; i < line_.size() && hex_digit(line_[i]); ++i) {
      command.value = command.value << 4 | *hex_digit(line_[i]);
    }
  }
  if (i != line_.size()) return std::nullopt;
  return command;
}

void MonitorSession::receive_data(std::span<const uint8_t>& bytes) {
  const size_t count = std::min<size_t>(bytes.size(), data_remaining_);
  chip_.write_block(data_address_, bytes.first(count));
  transfer(count);
  data_address_ += static_cast<uint32_t>(count);
  data_remaining_ -= static_cast<uint32_t>(count);
  bytes = bytes.subspan(count);
}

void MonitorSession::execute(const Command& command) {
  if (trace_) {
    char text[64];
    std::snprintf(text, sizeof text, "%8.6f %c %08X,%08X", chip_.clock().seconds(), command.letter, command.address,
                  command.value);
    trace_(text);
  }
  const uint64_t resets_before = chip_.stats().resets;
  switch (command.letter) {
    case 'N':
      round_trip();
      terminal_mode_ = false;
      reply("\n\r");
      break;
    case 'T':
      round_trip();
      reply(terminal_mode_ ? "\n\r\n\r>" : "\n\r>");
      terminal_mode_ = true;
      break;
    case 'V':
      round_trip();
      reply(std::string(kMonitorVersion) + "\n\r");
      if (terminal_mode_) reply(">");
      break;
    case 'o': read_and_reply(command, 1); break;
    case 'h': read_and_reply(command, 2); break;
    case 'w': read_and_reply(command, 4); break;
    case 'O':
    case 'H':
    case 'W': {
      const unsigned size = command.letter == 'O' ? 1 : command.letter == 'H' ? 2 : 4;
      chip_.write(command.address, size, command.value);
      if (terminal_mode_) prompt();
      break;
    }
    case 'S':
      data_address_ = command.address;
      data_remaining_ = command.value;
      break;
    case 'R': {
      // The ROM's trouble with reads of a power of two over 32 bytes over USB, as modelled:
      // the last byte never comes.
      const bool troubled = command.value > 32 && std::has_single_bit(command.value);
      const uint32_t length = troubled ? command.value - 1 : command.value;
      round_trip();
      transfer(length);
      send_memory(command.address, length);
      break;
    }
    case 'G': {
      // Binary mode answers nothing, so the host waits for no round trip here.
      const RunResult result = chip_.go(command.address);
      if (!result.returned() && log_) {
        // The emulator's detail has no bound on its length; the line keeps all of it.
        log_("code started at " + hex32(command.address) + " " + outcome_text(result.outcome) + " (pc " +
             hex32(result.pc) + (result.detail.empty() ? "" : ", " + result.detail) + ")");
      }
      if (terminal_mode_) prompt();
      break;
    }
  }
  // A reset restarts the monitor in its initial mode.
  if (chip_.stats().resets != resets_before) terminal_mode_ = false;
}

void MonitorSession::read_and_reply(const Command& command, unsigned size) {
  round_trip();
  const uint32_t value = chip_.read(command.address, size);
  if (terminal_mode_) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*X\n\r>", static_cast<int>(size * 2), value);
    reply(text);
    return;
  }
  std::array<uint8_t, 4> bytes{};
  for (unsigned i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  send({bytes.data(), size});
}

void MonitorSession::send_memory(uint32_t address, uint32_t length) {
  std::vector<uint8_t> chunk;
  uint64_t remaining = length;
  while (remaining > 0) {
    chunk.resize(static_cast<size_t>(std::min<uint64_t>(remaining, kReadChunk)));
    chip_.read_block(address, chunk);
    if (!send(chunk)) return;  // the host left mid-reply
    address += static_cast<uint32_t>(chunk.size());
    remaining -= chunk.size();
  }
}

void MonitorSession::reply(std::string_view text) {
  send({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

bool MonitorSession::send(std::span<const uint8_t> bytes) {
  if (!sink_.send(bytes)) return false;
  chip_.stats().bytes_out += bytes.size();
  chip_.stats().last_reply_at = chip_.clock().now();
  return true;
}

void MonitorSession::prompt() {
  round_trip();
  reply("\n\r>");
}

void MonitorSession::round_trip() {
  chip_.clock().advance(kReplyRoundTrip);
  ++chip_.stats().round_trips;
}

void MonitorSession::transfer(uint64_t bytes) {
  const std::chrono::nanoseconds time = usb_transfer_time(bytes);
  chip_.clock().advance(time);
  chip_.stats().transfer_time += time;
}

}  // namespace castorel::sim
