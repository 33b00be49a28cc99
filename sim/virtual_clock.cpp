#include "sim/virtual_clock.h"

#include <thread>

namespace castorel::sim {

VirtualClock::VirtualClock(bool realtime)
    : realtime_(realtime), epoch_(std::chrono::steady_clock::now()) {}

VirtualClock::Nanoseconds VirtualClock::now() const {
    if (realtime_) {
        return std::chrono::duration_cast<Nanoseconds>(std::chrono::steady_clock::now() - epoch_);
    }
    return virtual_now_;
}

void VirtualClock::advance(Nanoseconds delay) {
    if (delay <= Nanoseconds::zero()) return;
    if (realtime_) {
        std::this_thread::sleep_for(delay);
    } else {
        virtual_now_ += delay;
    }
}

void VirtualClock::advance_to(Nanoseconds deadline) { advance(deadline - now()); }

std::chrono::nanoseconds usb_transfer_time(uint64_t bytes) {
    return std::chrono::nanoseconds(
        static_cast<int64_t>(static_cast<double>(bytes) * 1e9 / kUsbBulkBytesPerSecond));
}

}  // namespace castorel::sim
