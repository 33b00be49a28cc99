#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace castorel::sim {

// What the device saw, for the run report.
struct DeviceStats {
  uint64_t commands = 0;
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
  uint64_t go_runs = 0;
  uint64_t go_failures = 0;
  uint64_t pages_programmed = 0;  // WP/WPL that reached the flash array
  uint64_t pages_erased = 0;      // by page auto-erase or by erase-all
  uint64_t erase_all = 0;
  uint64_t lock_bit_changes = 0;  // SLB/CLB executed: each one wears the bit
  uint64_t flash_errors = 0;      // commands that ended with LOCKE or PROGE
  uint64_t resets = 0;
  uint64_t disconnects = 0;

  // Where device time goes. The parts may overlap: the flash programs while
  // the host sends the next page.
  uint64_t round_trips = 0;                     // replies the host waited for
  std::chrono::nanoseconds transfer_time{0};    // S and R data on the bus
  std::chrono::nanoseconds flash_busy_time{0};  // busy periods started by flash commands
  std::optional<std::chrono::nanoseconds> first_command_at;
  std::chrono::nanoseconds last_reply_at{0};

  // The host's session as the device saw it: first command to last reply.
  std::chrono::nanoseconds session_time() const {
    if (!first_command_at || last_reply_at < *first_command_at) return std::chrono::nanoseconds(0);
    return last_reply_at - *first_command_at;
  }
};

}  // namespace castorel::sim
