#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace castorel::sim {

// Device time. By default it advances only by modelled costs (round trips,
// bus transfers, flash busy periods) and never sleeps, so tests are fast and
// deterministic. In real-time mode the clock follows the wall clock and each
// modelled delay is slept, which makes wall-clock comparisons with other
// hosts fair.
class VirtualClock {
 public:
  using Nanoseconds = std::chrono::nanoseconds;
  using SleepUntil = std::function<void(std::chrono::steady_clock::time_point)>;

  // `sleep_until` stands in for the thread's sleep (tests); empty: the real one.
  explicit VirtualClock(bool realtime = false, SleepUntil sleep_until = {});

  bool realtime() const { return realtime_; }
  Nanoseconds now() const;
  void advance(Nanoseconds delay);
  // Moves time forward to `deadline` if it lies in the future.
  void advance_to(Nanoseconds deadline);
  double seconds() const { return std::chrono::duration<double>(now()).count(); }

 private:
  bool realtime_;
  SleepUntil sleep_until_;
  std::chrono::steady_clock::time_point epoch_;
  Nanoseconds virtual_now_{0};
  // Real time only: how much later than the modelled delays our sleeps ended.
  Nanoseconds overslept_{0};
};

// Costs of the modelled USB link.
inline constexpr std::chrono::nanoseconds kReplyRoundTrip = std::chrono::milliseconds(1);
inline constexpr double kUsbBulkBytesPerSecond = 1.216e6;

std::chrono::nanoseconds usb_transfer_time(uint64_t bytes);

}  // namespace castorel::sim
