#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace castorel::sim {

// What the device saw, for the run report.
struct DeviceStats {
  uint64_t commands = 0;
  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;
  uint64_t goRuns = 0;
  uint64_t goFailures = 0;
  uint64_t pagesProgrammed = 0;  // WP/WPL that reached the flash array
  uint64_t pagesErased = 0;      // by page auto-erase or by erase-all
  uint64_t eraseAll = 0;
  uint64_t lockBitChanges = 0;  // SLB/CLB executed: each one wears the bit
  uint64_t flashErrors = 0;     // commands that ended with LOCKE or PROGE
  uint64_t resets = 0;
  uint64_t disconnects = 0;

  // Where device time goes. The parts may overlap: the flash programs while
  // the host sends the next page.
  uint64_t roundTrips = 0;                    // replies the host waited for
  std::chrono::nanoseconds transferTime{0};   // S and R data on the bus
  std::chrono::nanoseconds flashBusyTime{0};  // busy periods started by flash commands
  uint64_t coreCycles = 0;                    // estimated cycles of the code run by G
  std::chrono::nanoseconds coreTime{0};       // those cycles at the core's clock
  std::optional<std::chrono::nanoseconds> firstCommandAt;
  std::chrono::nanoseconds lastReplyAt{0};

  // The host's session as the device saw it: first command to last reply.
  std::chrono::nanoseconds SessionTime() const {
    if (!firstCommandAt || lastReplyAt < *firstCommandAt) return std::chrono::nanoseconds(0);
    return lastReplyAt - *firstCommandAt;
  }
};

}  // namespace castorel::sim
