/*
 * Simulates the controller of one flash plane. Writes gather in a one-page latch until a keyed
 * command programs them; other commands erase, lock or change NVM bits. An accepted command
 * changes the state at once, and m_busyUntil then only decides how long status reads report busy
 * and new commands are refused. Error flags last until the next status read, command or reset.
 */
#include "sim/flash_controller.h"

#include <algorithm>

#include "sim/chip_models.h"

namespace castorel::sim {

FlashController::FlashController(std::span<uint8_t> plane, VirtualClock& clock, DeviceStats& stats, NvmBits* nvmBits,
                                 FlashTiming timing)
    : m_plane(plane), m_clock(clock), m_stats(stats), m_nvmBits(nvmBits), m_timing(timing) {
  // 0xFF is the neutral value: programming ANDs the latch into the page, so bytes never written
  // leave the cells as they are.
  m_latch.fill(0xFF);
}

bool FlashController::Busy() const { return m_clock.Now() < m_busyUntil; }

uint32_t FlashController::ReadRegister(FlashRegister reg, StatusReader reader) {
  switch (reg) {
    case FlashRegister::Mode: return m_mode;
    case FlashRegister::Status: {
      // Sampled before the clock moves below, so the read that uses up the last of the busy period
      // still reports busy and the next one reports ready.
      const bool wasBusy = Busy();
      uint32_t status = m_errorFlags | (static_cast<uint32_t>(m_locks) << fsr::kLocksShift);
      if (!wasBusy) status |= fsr::kReady;
      // Only the controller that was given the NVM bits reports them.
      if (m_nvmBits != nullptr) {
        status |= m_nvmBits->gpnvm << fsr::kGpnvmShift;
        if (m_nvmBits->security) status |= fsr::kSecurity;
      }
      m_errorFlags = 0;  // LOCKE and PROGE clear on read
      // Emulated polling loops cost no host round trips, so each of their
      // reads lets a slice of the busy period pass. In real time one sleep
      // to the end is more faithful than many short ones.
      if (wasBusy && reader == StatusReader::Cpu) {
        if (m_clock.Realtime()) {
          m_clock.AdvanceTo(m_busyUntil);
        } else {
          // The minimum keeps the clock from passing the end: with a step of 10 and 4 left, it
          // moves by 4.
          m_clock.Advance(std::min(m_timing.cpuPollStep, m_busyUntil - m_clock.Now()));
        }
      }
      return status;
    }
    case FlashRegister::Command:
    case FlashRegister::Version: return 0;
  }
  return 0;
}

void FlashController::WriteRegister(FlashRegister reg, uint32_t value) {
  switch (reg) {
    case FlashRegister::Mode: m_mode = value & fmr::kWritableBits; break;
    case FlashRegister::Command: Execute(value); break;
    case FlashRegister::Status:
    case FlashRegister::Version: break;
  }
}

void FlashController::WriteLatch(uint32_t planeOffset, unsigned size, uint32_t value) {
  // Only the position within the page counts here; the target page comes from the command. Four
  // bytes at offset 0x1FE land in latch bytes 0xFE, 0xFF, 0x00 and 0x01.
  const uint32_t base = planeOffset % kPageSize;
  for (unsigned i = 0; i < size && i < 4; ++i) {
    m_latch[(base + i) % kPageSize] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void FlashController::Execute(uint32_t value) {
  m_errorFlags = 0;
  // A wrong key and a command during a busy period both give a programming error; the busy period
  // under way is left unchanged.
  if ((value >> 24) != kFlashCommandKey || Busy()) {
    m_errorFlags = fsr::kProgrammingError;
    ++m_stats.flashErrors;
    return;
  }
  // Bits 8 to 17 hold the page, 0 to 1023 within this plane. A value ending in 0x012301 names page
  // 0x123 (291), which lies in region 4, so regionBit is 0x10.
  const uint32_t page = (value >> 8) & 0x3FF;
  const uint32_t region = page / kPagesPerLockRegion;
  const uint16_t regionBit = static_cast<uint16_t>(1u << region);
  switch (static_cast<FlashCommand>(value & 0xF)) {
    case FlashCommand::WritePage: WritePage(page, false); return;
    case FlashCommand::WritePageAndLock: WritePage(page, true); return;
    case FlashCommand::SetLockBit:
    case FlashCommand::ClearLockBit:
      if ((value & 0xF) == static_cast<uint32_t>(FlashCommand::SetLockBit)) {
        m_locks |= regionBit;
      } else {
        m_locks &= static_cast<uint16_t>(~regionBit);
      }
      // Counted even when the bit already had the wanted value, since the command still ran.
      ++m_stats.lockBitChanges;
      SetBusy(m_timing.nvmBit);
      return;
    case FlashCommand::EraseAll: EraseAll(); return;
    case FlashCommand::SetGpnvmBit:
    case FlashCommand::ClearGpnvmBit:
      // For these commands the page field carries the bit number. The break leads to the
      // programming error at the end.
      if (m_nvmBits == nullptr || page >= kGpnvmBitCount) break;
      if ((value & 0xF) == static_cast<uint32_t>(FlashCommand::SetGpnvmBit)) {
        m_nvmBits->gpnvm |= 1u << page;
      } else {
        m_nvmBits->gpnvm &= ~(1u << page);
      }
      SetBusy(m_timing.nvmBit);
      return;
    case FlashCommand::SetSecurityBit:
      if (m_nvmBits == nullptr) break;
      m_nvmBits->security = true;
      SetBusy(m_timing.nvmBit);
      return;
  }
  // Reached by unknown commands and by the breaks above; accepted commands return from their own
  // case.
  m_errorFlags = fsr::kProgrammingError;
  ++m_stats.flashErrors;
}

void FlashController::WritePage(uint32_t page, bool thenLock) {
  const uint32_t region = page / kPagesPerLockRegion;
  // A locked region is refused before anything changes: page and latch stay as they were and no
  // busy period starts.
  if ((m_locks >> region) & 1u) {
    m_errorFlags = fsr::kLockError;
    ++m_stats.flashErrors;
    return;
  }
  const bool eraseFirst = (m_mode & fmr::kNoEraseBeforeProgramming) == 0;
  const auto target = m_plane.subspan(page * kPageSize, kPageSize);
  if (eraseFirst) {
    std::fill(target.begin(), target.end(), 0xFF);
    ++m_stats.pagesErased;
  }
  // With no failing page set, the empty optional equals no page number.
  if (m_failingPage == page) {
    // The cells refuse the data: the page is left as the erase (if any) made it.
    if (!m_failingPageSilent) {
      m_errorFlags = fsr::kProgrammingError;
      ++m_stats.flashErrors;
    }
  } else {
    // Programming only clears bits; without the erase old data shows through.
    for (uint32_t i = 0; i < kPageSize; ++i) target[i] &= m_latch[i];
    ++m_stats.pagesProgrammed;
  }
  // The latch is emptied after a failed page too, so its data cannot leak into the next one.
  m_latch.fill(0xFF);
  auto duration = eraseFirst ? m_timing.pageWriteWithErase : m_timing.pageWriteWithoutErase;
  // The whole region is locked, not just this page, and the lock's time is added to the same busy
  // period.
  if (thenLock) {
    m_locks |= static_cast<uint16_t>(1u << region);
    ++m_stats.lockBitChanges;
    duration += m_timing.nvmBit;
  }
  SetBusy(duration);
}

void FlashController::EraseAll() {
  // One locked region is enough to refuse the erase of the whole plane.
  if (m_locks != 0) {
    m_errorFlags = fsr::kLockError;
    ++m_stats.flashErrors;
    return;
  }
  std::fill(m_plane.begin(), m_plane.end(), 0xFF);
  m_latch.fill(0xFF);
  ++m_stats.eraseAll;
  // A full plane of 262144 bytes adds 1024 pages.
  m_stats.pagesErased += m_plane.size() / kPageSize;
  SetBusy(m_timing.eraseAll);
}

void FlashController::SetBusy(std::chrono::nanoseconds duration) {
  // Replaces the old end time instead of extending it; Execute has already refused commands while
  // busy.
  m_busyUntil = m_clock.Now() + duration;
  m_stats.flashBusyTime += duration;
}

// Lock bits, NVM bits and the array are kept. Data latched but not yet programmed is lost, and
// zeroing m_busyUntil makes the controller ready again.
void FlashController::Reset() {
  m_mode = 0;
  m_errorFlags = 0;
  m_busyUntil = std::chrono::nanoseconds(0);
  m_latch.fill(0xFF);
}

}  // namespace castorel::sim
