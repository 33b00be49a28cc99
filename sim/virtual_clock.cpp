#include "sim/virtual_clock.h"

#include <algorithm>
#include <thread>

namespace castorel::sim {

using SteadyClock = std::chrono::steady_clock;

VirtualClock::VirtualClock(bool realtime, SleepUntil sleepUntil)
    : m_realtime(realtime), m_sleepUntil(std::move(sleepUntil)), m_epoch(SteadyClock::now()) {
  if (!m_sleepUntil) m_sleepUntil = [](SteadyClock::time_point t) { std::this_thread::sleep_until(t); };
}

VirtualClock::Nanoseconds VirtualClock::Now() const {
  if (m_realtime) {
    return std::chrono::duration_cast<Nanoseconds>(SteadyClock::now() - m_epoch) - m_overslept + m_unslept;
  }
  return m_virtualNow;
}

void VirtualClock::Charge(Nanoseconds busy) {
  if (busy <= Nanoseconds::zero()) return;
  if (!m_realtime) {
    m_virtualNow += busy;
    return;
  }
  m_unslept += busy;
  if (m_unslept >= std::chrono::milliseconds(1)) Advance(Nanoseconds::zero());
}

void VirtualClock::Advance(Nanoseconds delay) {
  if (!m_realtime) {
    if (delay > Nanoseconds::zero()) m_virtualNow += delay;
    return;
  }
  // What the core ran and was not slept yet comes first.
  if (delay < Nanoseconds::zero()) delay = Nanoseconds::zero();
  delay += m_unslept;
  m_unslept = Nanoseconds::zero();
  if (delay <= Nanoseconds::zero()) return;
  // A sleep ends late by the host's wake-up latency, which the device does not have.
  // Later sleeps are shortened by that much, so device time moves by exactly the
  // modelled delay and a long run does not gather the latency of every sleep.
  const Nanoseconds repaid = std::min(m_overslept, delay);
  m_overslept -= repaid;
  const SteadyClock::time_point wake = SteadyClock::now() + (delay - repaid);
  m_sleepUntil(wake);
  m_overslept += std::max(Nanoseconds::zero(), std::chrono::duration_cast<Nanoseconds>(SteadyClock::now() - wake));
}

void VirtualClock::AdvanceTo(Nanoseconds deadline) { Advance(deadline - Now()); }

std::chrono::nanoseconds UsbTransferTime(uint64_t bytes) {
  return std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(bytes) * 1e9 / kUsbBulkBytesPerSecond));
}

}  // namespace castorel::sim
