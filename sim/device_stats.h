#pragma once

#include <cstdint>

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
};

}  // namespace castorel::sim
