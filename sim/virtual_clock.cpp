#include "sim/virtual_clock.h"

#include <algorithm>
#include <thread>

namespace castorel::sim {

using SteadyClock = std::chrono::steady_clock;

VirtualClock::VirtualClock(bool realtime, SleepUntil sleep_until)
    : realtime_(realtime), sleep_until_(std::move(sleep_until)), epoch_(SteadyClock::now()) {
  if (!sleep_until_) sleep_until_ = [](SteadyClock::time_point t) { std::this_thread::sleep_until(t); };
}

VirtualClock::Nanoseconds VirtualClock::now() const {
  if (realtime_) {
    return std::chrono::duration_cast<Nanoseconds>(SteadyClock::now() - epoch_) - overslept_;
  }
  return virtual_now_;
}

void VirtualClock::advance(Nanoseconds delay) {
  if (delay <= Nanoseconds::zero()) return;
  if (!realtime_) {
    virtual_now_ += delay;
    return;
  }
  // A sleep ends late by the host's wake-up latency, which the device does not have.
  // Later sleeps are shortened by that much, so device time moves by exactly the
  // modelled delay and a long run does not gather the latency of every sleep.
  const Nanoseconds repaid = std::min(overslept_, delay);
  overslept_ -= repaid;
  const SteadyClock::time_point wake = SteadyClock::now() + (delay - repaid);
  sleep_until_(wake);
  overslept_ += std::max(Nanoseconds::zero(), std::chrono::duration_cast<Nanoseconds>(SteadyClock::now() - wake));
}

void VirtualClock::advance_to(Nanoseconds deadline) { advance(deadline - now()); }

std::chrono::nanoseconds usb_transfer_time(uint64_t bytes) {
  return std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(bytes) * 1e9 / kUsbBulkBytesPerSecond));
}

}  // namespace castorel::sim
