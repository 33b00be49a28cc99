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

  // `sleepUntil` stands in for the thread's sleep (tests); empty: the real one.
  explicit VirtualClock(bool realtime = false, SleepUntil sleepUntil = {});

  bool Realtime() const { return m_realtime; }
  Nanoseconds Now() const;
  void Advance(Nanoseconds delay);
  // Time the chip's core spends running code: in real time gathered and slept once it makes
  // up a millisecond (or with the next delay), so short stretches of code cost no sleep each;
  // the host's own time emulating it counts toward it, so the two are not added.
  void Charge(Nanoseconds busy);
  // Code starts running now (real time: its charges count from here).
  void CoreStarts();
  // Moves time forward to `deadline` if it lies in the future.
  void AdvanceTo(Nanoseconds deadline);
  double Seconds() const { return std::chrono::duration<double>(Now()).count(); }

 private:
  bool m_realtime;
  SleepUntil m_sleepUntil;
  std::chrono::steady_clock::time_point m_epoch;
  Nanoseconds m_virtualNow{0};
  // Real time only: how much later than the modelled delays our sleeps ended.
  Nanoseconds m_overslept{0};
  // Real time only: where the core's charged time ends; device time is at least this.
  Nanoseconds m_coreBusyUntil{0};

  Nanoseconds WallNow() const;
};

// Costs of the modelled USB link.
inline constexpr std::chrono::nanoseconds kReplyRoundTrip = std::chrono::milliseconds(1);
inline constexpr double kUsbBulkBytesPerSecond = 1.216e6;

std::chrono::nanoseconds UsbTransferTime(uint64_t bytes);

}  // namespace castorel::sim
