#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/device_stats.h"
#include "sim/virtual_clock.h"

namespace castorel::sim {

// Register offsets inside one controller's block (EFC0 at 0xFFFFFF60, EFC1 at 0xFFFFFF70).
enum class FlashRegister : uint32_t { Mode = 0x0, Command = 0x4, Status = 0x8, Version = 0xC };

namespace fmr {
inline constexpr uint32_t kNoEraseBeforeProgramming = 1u << 7;
inline constexpr uint32_t kWritableBits = 0x00FF038D;  // interrupt enables, NEBP, FWS, FMCN
}  // namespace fmr

namespace fsr {
inline constexpr uint32_t kReady = 1u << 0;
inline constexpr uint32_t kLockError = 1u << 2;
inline constexpr uint32_t kProgrammingError = 1u << 3;
inline constexpr uint32_t kSecurity = 1u << 4;
inline constexpr uint32_t kGpnvmShift = 8;
inline constexpr uint32_t kLocksShift = 16;
}  // namespace fsr

enum class FlashCommand : uint32_t {
  WritePage = 0x1,
  SetLockBit = 0x2,
  WritePageAndLock = 0x3,
  ClearLockBit = 0x4,
  EraseAll = 0x8,
  SetGpnvmBit = 0xB,
  ClearGpnvmBit = 0xD,
  SetSecurityBit = 0xF,
};

inline constexpr uint32_t kFlashCommandKey = 0x5A;

// Busy periods. Page programming and erase-all are datasheet figures; the
// datasheet gives none for a write without auto-erase or for the NVM bits,
// so those are our estimates.
struct FlashTiming {
  std::chrono::nanoseconds pageWriteWithErase = std::chrono::milliseconds(6);
  std::chrono::nanoseconds pageWriteWithoutErase = std::chrono::milliseconds(3);
  std::chrono::nanoseconds nvmBit = std::chrono::milliseconds(1);
  std::chrono::nanoseconds eraseAll = std::chrono::milliseconds(15);
  // Device time that one status read by emulated code lets pass while the
  // controller is busy; polling loops thus finish after a bounded number of reads.
  std::chrono::nanoseconds cpuPollStep = std::chrono::microseconds(100);
};

// Non-volatile bits that the whole chip shares and that EFC0 shows in its status.
struct NvmBits {
  uint32_t gpnvm = 0;
  bool security = false;
};
inline constexpr uint32_t kGpnvmBitCount = 2;

enum class StatusReader { Host, Cpu };

// One embedded flash controller and the plane of 1024 pages it serves.
class FlashController {
 public:
  FlashController(std::span<uint8_t> plane, VirtualClock& clock, DeviceStats& stats, NvmBits* nvmBits,
                  FlashTiming timing = {});

  uint32_t ReadRegister(FlashRegister reg, StatusReader reader);
  void WriteRegister(FlashRegister reg, uint32_t value);

  // A store into the flash address space fills the page latch; the address
  // only selects the position inside the page (it wraps every 256 bytes).
  void WriteLatch(uint32_t planeOffset, unsigned size, uint32_t value);

  bool Busy() const;
  // Flash wait states the mode register sets (FWS): a read takes 1 + FWS cycles, a write 2 + FWS.
  uint32_t WaitStates() const { return (m_mode >> 8) & 0x3; }
  uint16_t LockBits() const { return m_locks; }
  void SetLockBits(uint16_t locks) { m_locks = locks; }
  // Programming this plane-relative page fails (fault injection): with
  // PROGE, or silently, reporting success while the cells keep no data.
  void SetFailingPage(std::optional<uint32_t> page, bool silent = false) {
    m_failingPage = page;
    m_failingPageSilent = silent;
  }

  // Chip reset: volatile state only; flash, lock and NVM bits stay.
  void Reset();

 private:
  void Execute(uint32_t value);
  void WritePage(uint32_t page, bool thenLock);
  void EraseAll();
  void SetBusy(std::chrono::nanoseconds duration);

  std::span<uint8_t> m_plane;
  VirtualClock& m_clock;
  DeviceStats& m_stats;
  NvmBits* m_nvmBits;  // null on controllers that do not own them
  FlashTiming m_timing;
  std::array<uint8_t, 256> m_latch{};
  uint32_t m_mode = 0;
  uint32_t m_errorFlags = 0;
  uint16_t m_locks = 0;
  std::chrono::nanoseconds m_busyUntil{0};
  std::optional<uint32_t> m_failingPage;
  bool m_failingPageSilent = false;
};

}  // namespace castorel::sim
