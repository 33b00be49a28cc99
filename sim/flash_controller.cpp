#include "sim/flash_controller.h"

#include <algorithm>

#include "sim/chip_models.h"

namespace castorel::sim {

FlashController::FlashController(std::span<uint8_t> plane, VirtualClock& clock, DeviceStats& stats, NvmBits* nvm_bits,
                                 FlashTiming timing)
    : plane_(plane), clock_(clock), stats_(stats), nvm_bits_(nvm_bits), timing_(timing) {
  latch_.fill(0xFF);
}

bool FlashController::busy() const { return clock_.now() < busy_until_; }

uint32_t FlashController::read_register(FlashRegister reg, StatusReader reader) {
  switch (reg) {
    case FlashRegister::Mode: return mode_;
    case FlashRegister::Status: {
      const bool was_busy = busy();
      uint32_t status = error_flags_ | (static_cast<uint32_t>(locks_) << fsr::kLocksShift);
      if (!was_busy) status |= fsr::kReady;
      if (nvm_bits_ != nullptr) {
        status |= nvm_bits_->gpnvm << fsr::kGpnvmShift;
        if (nvm_bits_->security) status |= fsr::kSecurity;
      }
      error_flags_ = 0;  // LOCKE and PROGE clear on read
      // Emulated polling loops cost no host round trips, so each of their
      // reads lets a slice of the busy period pass. In real time one sleep
      // to the end is more faithful than many short ones.
      if (was_busy && reader == StatusReader::Cpu) {
        if (clock_.realtime()) {
          clock_.advance_to(busy_until_);
        } else {
          clock_.advance(std::min(timing_.cpu_poll_step, busy_until_ - clock_.now()));
        }
      }
      return status;
    }
    case FlashRegister::Command:
    case FlashRegister::Version: return 0;
  }
  return 0;
}

void FlashController::write_register(FlashRegister reg, uint32_t value) {
  switch (reg) {
    case FlashRegister::Mode: mode_ = value & fmr::kWritableBits; break;
    case FlashRegister::Command: execute(value); break;
    case FlashRegister::Status:
    case FlashRegister::Version: break;
  }
}

void FlashController::write_latch(uint32_t plane_offset, unsigned size, uint32_t value) {
  const uint32_t base = plane_offset % kPageSize;
  for (unsigned i = 0; i < size && i < 4; ++i) {
    latch_[(base + i) % kPageSize] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void FlashController::execute(uint32_t value) {
  error_flags_ = 0;
  if ((value >> 24) != kFlashCommandKey || busy()) {
    error_flags_ = fsr::kProgrammingError;
    ++stats_.flash_errors;
    return;
  }
  const uint32_t page = (value >> 8) & 0x3FF;
  const uint32_t region = page / kPagesPerLockRegion;
  const uint16_t region_bit = static_cast<uint16_t>(1u << region);
  switch (static_cast<FlashCommand>(value & 0xF)) {
    case FlashCommand::WritePage: write_page(page, false); return;
    case FlashCommand::WritePageAndLock: write_page(page, true); return;
    case FlashCommand::SetLockBit:
    case FlashCommand::ClearLockBit:
      if ((value & 0xF) == static_cast<uint32_t>(FlashCommand::SetLockBit)) {
        locks_ |= region_bit;
      } else {
        locks_ &= static_cast<uint16_t>(~region_bit);
      }
      ++stats_.lock_bit_changes;
      set_busy(timing_.nvm_bit);
      return;
    case FlashCommand::EraseAll: erase_all(); return;
    case FlashCommand::SetGpnvmBit:
    case FlashCommand::ClearGpnvmBit:
      if (nvm_bits_ == nullptr || page >= kGpnvmBitCount) break;
      if ((value & 0xF) == static_cast<uint32_t>(FlashCommand::SetGpnvmBit)) {
        nvm_bits_->gpnvm |= 1u << page;
      } else {
        nvm_bits_->gpnvm &= ~(1u << page);
      }
      set_busy(timing_.nvm_bit);
      return;
    case FlashCommand::SetSecurityBit:
      if (nvm_bits_ == nullptr) break;
      nvm_bits_->security = true;
      set_busy(timing_.nvm_bit);
      return;
  }
  error_flags_ = fsr::kProgrammingError;
  ++stats_.flash_errors;
}

void FlashController::write_page(uint32_t page, bool then_lock) {
  const uint32_t region = page / kPagesPerLockRegion;
  if ((locks_ >> region) & 1u) {
    error_flags_ = fsr::kLockError;
    ++stats_.flash_errors;
    return;
  }
  const bool erase_first = (mode_ & fmr::kNoEraseBeforeProgramming) == 0;
  const auto target = plane_.subspan(page * kPageSize, kPageSize);
  if (erase_first) {
    std::fill(target.begin(), target.end(), 0xFF);
    ++stats_.pages_erased;
  }
  if (failing_page_ == page) {
    // The cells refuse the data: the page is left as the erase (if any) made it.
    if (!failing_page_silent_) {
      error_flags_ = fsr::kProgrammingError;
      ++stats_.flash_errors;
    }
  } else {
    // Programming only clears bits; without the erase old data shows through.
    for (uint32_t i = 0; i < kPageSize; ++i) target[i] &= latch_[i];
    ++stats_.pages_programmed;
  }
  latch_.fill(0xFF);
  auto duration = erase_first ? timing_.page_write_with_erase : timing_.page_write_without_erase;
  if (then_lock) {
    locks_ |= static_cast<uint16_t>(1u << region);
    ++stats_.lock_bit_changes;
    duration += timing_.nvm_bit;
  }
  set_busy(duration);
}

void FlashController::erase_all() {
  if (locks_ != 0) {
    error_flags_ = fsr::kLockError;
    ++stats_.flash_errors;
    return;
  }
  std::fill(plane_.begin(), plane_.end(), 0xFF);
  latch_.fill(0xFF);
  ++stats_.erase_all;
  stats_.pages_erased += plane_.size() / kPageSize;
  set_busy(timing_.erase_all);
}

void FlashController::set_busy(std::chrono::nanoseconds duration) {
  busy_until_ = clock_.now() + duration;
  stats_.flash_busy_time += duration;
}

void FlashController::reset() {
  mode_ = 0;
  error_flags_ = 0;
  busy_until_ = std::chrono::nanoseconds(0);
  latch_.fill(0xFF);
}

}  // namespace castorel::sim
