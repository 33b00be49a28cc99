#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

struct uc_struct;

namespace castorel::sim {

// What the emulated core sees of memory-mapped devices.
class MemoryBus {
 public:
  virtual uint32_t FlashRead(uint32_t offset, unsigned size) = 0;
  virtual void FlashWrite(uint32_t offset, unsigned size, uint32_t value) = 0;
  virtual uint32_t PeripheralRead(uint32_t address, unsigned size) = 0;
  virtual void PeripheralWrite(uint32_t address, unsigned size, uint32_t value) = 0;
  // Core cycles the code has used since the last call; told before each device access and at the end.
  virtual void CoreCycles(uint64_t cycles) = 0;
  // Extra cycles of a data access to flash at this offset, as the flash mode register sets them.
  virtual uint32_t FlashAccessCycles(uint32_t offset, bool write) = 0;

 protected:
  ~MemoryBus() = default;
};

struct RunResult {
  enum class Outcome { Returned, TimedOut, Stopped, Fault, ThumbReturn };
  Outcome outcome = Outcome::Returned;
  uint32_t pc = 0;
  std::string detail;

  bool Returned() const { return outcome == Outcome::Returned; }
};

// An ARMv4T core (Unicorn) with the chip's memory map: `b .` vectors at 0,
// flash and system peripherals as MMIO, SRAM backed by the caller's buffer,
// and a return address in a ROM page that marks "back in the monitor".
class ArmCpu {
 public:
  static constexpr uint32_t kReturnAddress = 0x00300100;
  static constexpr uint32_t kMonitorStackPointer = 0x00210000;

  ArmCpu(uint8_t* sram, uint32_t sramBase, uint32_t sramSize, uint32_t flashBase, uint32_t flashSize, MemoryBus& bus);
  ~ArmCpu();
  ArmCpu(const ArmCpu&) = delete;
  ArmCpu& operator=(const ArmCpu&) = delete;

  // Calls `entry` (bit 0 selects Thumb) the way the monitor does and runs
  // until the code returns or the wall-clock budget ends.
  RunResult Call(uint32_t entry, std::chrono::microseconds wallBudget);

  // Memory callbacks and the block hook; each checks the wall-clock budget. A device access
  // first hands the cycles used so far to the bus, so the device sees it at its own time.
  MemoryBus& BusForAccess();
  MemoryBus& BusForFlashAccess(uint32_t offset, bool write);
  void CountBlock(uint64_t address, uint32_t size);
  // Ends the current call from inside a memory callback.
  void Stop();
  // The emulator keeps translated code; host writes into SRAM must drop it.
  void Invalidate(uint32_t begin, uint32_t end);

 private:
  void CheckDeadline();
  struct BlockCost {
    uint32_t cycles = 0;
    bool conditionalEnd = false;  // closes with a conditional branch
  };
  BlockCost CostOfNewBlock(uint64_t address, uint32_t size);

  MemoryBus& m_bus;
  uc_struct* m_uc = nullptr;
  bool m_stopRequested = false;
  bool m_deadlinePassed = false;
  std::chrono::steady_clock::time_point m_deadline{};
  uint32_t m_blocksSinceCheck = 0;
  // Estimated cycles of each translated block, by address and size; dropped with the translations.
  std::unordered_map<uint64_t, BlockCost> m_blockCycles;
  uint64_t m_pendingCycles = 0;
  // Where the block that ran last ends, if it closed with a conditional branch.
  uint64_t m_conditionalEndAt = 0;
};

}  // namespace castorel::sim
