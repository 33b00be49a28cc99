#include "sim/virtual_clock.h"

#include <algorithm>
#include <thread>

namespace castorel::sim {

using SteadyClock = std::chrono::steady_clock;

VirtualClock::VirtualClock(bool realtime, SleepUntil sleepUntil)
    : m_realtime(realtime), m_sleepUntil(std::move(sleepUntil)), m_epoch(SteadyClock::now()) {
  if (!m_sleepUntil) m_sleepUntil = [](SteadyClock::time_point t) { std::this_thread::sleep_until(t); };
}

VirtualClock::Nanoseconds VirtualClock::WallNow() const {
  return std::chrono::duration_cast<Nanoseconds>(SteadyClock::now() - m_epoch) - m_overslept;
}

VirtualClock::Nanoseconds VirtualClock::Now() const {
  if (m_realtime) return std::max(WallNow(), m_coreBusyUntil);
  return m_virtualNow;
}

void VirtualClock::Charge(Nanoseconds busy) {
  if (busy <= Nanoseconds::zero()) return;
  if (!m_realtime) {
    m_virtualNow += busy;
    return;
  }
  // The host's own time emulating the code counts toward it: the core's time runs on from
  // where its code started or last waited, and only what the wall clock has not covered yet
  // is slept.
  m_coreBusyUntil += busy;
  if (m_coreBusyUntil - WallNow() >= std::chrono::milliseconds(1)) Advance(Nanoseconds::zero());
}

void VirtualClock::CoreStarts() {
  if (m_realtime) m_coreBusyUntil = WallNow();
}

void VirtualClock::Advance(Nanoseconds delay) {
  if (!m_realtime) {
    if (delay > Nanoseconds::zero()) m_virtualNow += delay;
    return;
  }
  // What the core ran and was not slept yet comes first.
  if (delay < Nanoseconds::zero()) delay = Nanoseconds::zero();
  delay += std::max(Nanoseconds::zero(), m_coreBusyUntil - WallNow());
  if (delay <= Nanoseconds::zero()) {
    m_coreBusyUntil = WallNow();
    return;
  }
  // A sleep ends late by the host's wake-up latency, which the device does not have.
  // Later sleeps are shortened by that much, so device time moves by exactly the
  // modelled delay and a long run does not gather the latency of every sleep.
  const Nanoseconds repaid = std::min(m_overslept, delay);
  m_overslept -= repaid;
  const SteadyClock::time_point wake = SteadyClock::now() + (delay - repaid);
  m_sleepUntil(wake);
  m_overslept += std::max(Nanoseconds::zero(), std::chrono::duration_cast<Nanoseconds>(SteadyClock::now() - wake));
  m_coreBusyUntil = WallNow();  // code that runs on counts from here
}

void VirtualClock::AdvanceTo(Nanoseconds deadline) { Advance(deadline - Now()); }

std::chrono::nanoseconds UsbTransferTime(uint64_t bytes) {
  return std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(bytes) * 1e9 / kUsbBulkBytesPerSecond));
}

}  // namespace castorel::sim
