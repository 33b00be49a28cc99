#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/arm_cpu.h"
#include "sim/chip_models.h"
#include "sim/device_stats.h"
#include "sim/flash_controller.h"
#include "sim/virtual_clock.h"

namespace castorel::sim {

inline constexpr uint32_t kChipIdRegister = 0xFFFFF240;
inline constexpr uint32_t kChipIdExtensionRegister = 0xFFFFF244;
inline constexpr uint32_t kResetControlRegister = 0xFFFFFD00;
inline constexpr uint32_t kResetKey = 0xA5;
inline constexpr uint32_t kFlashControllerBase = 0xFFFFFF60;  // EFC1 follows 0x10 further
inline constexpr uint32_t kFlashControllerStride = 0x10;
inline constexpr uint32_t kBranchToSelfWord = 0xEAFFFFFE;

struct ChipConfig {
  const ChipModel* model = nullptr;
  std::optional<uint32_t> chipId;  // default: the model's
  bool allRegionsLocked = false;
  NvmBits nvmBits{};                    // GPNVM and security bits at start
  std::optional<uint32_t> failingPage;  // global page whose programming fails
  bool failingPageSilent = false;       // ... without reporting PROGE
  std::vector<uint8_t> flashImage;      // initial content from offset 0; the rest erased
  bool realtime = false;
  FlashTiming timing{};
  // A `G` that has not returned within these budgets is ended with an error.
  std::chrono::microseconds goWallBudget = std::chrono::seconds(5);
  std::chrono::nanoseconds goDeviceBudget = std::chrono::seconds(10);
};

// An AT91SAM7S256/512 as its boot monitor sees it: memory map, flash
// controllers, chip ID, reset controller, and an ARM core for uploaded code.
class Chip final : private MemoryBus {
 public:
  explicit Chip(const ChipConfig& config);
  ~Chip();
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  const ChipModel& Model() const { return m_model; }
  uint32_t ChipId() const { return m_chipId; }
  void SetChipId(uint32_t id) { m_chipId = id; }

  // Accesses made by the monitor on behalf of the host. Unmapped addresses
  // read as 0 and ignore writes, so a stray host command cannot stop the monitor.
  uint32_t Read(uint32_t address, unsigned size);
  void Write(uint32_t address, unsigned size, uint32_t value);
  void ReadBlock(uint32_t address, std::span<uint8_t> out);
  void WriteBlock(uint32_t address, std::span<const uint8_t> data);

  // Runs uploaded code as the monitor's `G` does.
  RunResult Go(uint32_t entry);

  std::span<const uint8_t> Flash() const { return m_flash; }
  std::span<uint8_t> Sram() { return {m_sram.get(), kSramSize}; }
  FlashController& Controller(uint32_t index) { return *m_controllers.at(index); }
  uint32_t ControllerCount() const { return static_cast<uint32_t>(m_controllers.size()); }
  const NvmBits& NonVolatileBits() const { return m_nvmBits; }
  VirtualClock& Clock() { return m_clock; }
  DeviceStats& Stats() { return m_stats; }

  // Called after every reset (the flash is kept), e.g. to write a dump.
  void SetResetHandler(std::function<void()> handler) { m_resetHandler = std::move(handler); }

 private:
  uint32_t FlashRead(uint32_t offset, unsigned size) override;
  void FlashWrite(uint32_t offset, unsigned size, uint32_t value) override;
  uint32_t PeripheralRead(uint32_t address, unsigned size) override;
  void PeripheralWrite(uint32_t address, unsigned size, uint32_t value) override;
  void CoreCycles(uint64_t cycles) override;
  uint32_t FlashAccessCycles(uint32_t offset, bool write) override;

  uint32_t ReadCpuOrHost(uint32_t address, unsigned size, StatusReader reader);
  FlashController* ControllerAt(uint32_t address);
  void Reset();

  const ChipModel& m_model;
  uint32_t m_chipId;
  VirtualClock m_clock;
  DeviceStats m_stats;
  NvmBits m_nvmBits;
  std::vector<uint8_t> m_flash;
  std::unique_ptr<uint8_t[]> m_sram;
  std::vector<std::unique_ptr<FlashController>> m_controllers;
  std::unique_ptr<ArmCpu> m_cpu;
  std::chrono::microseconds m_goWallBudget;
  std::chrono::nanoseconds m_goDeviceBudget;
  bool m_running = false;
  std::chrono::nanoseconds m_goStarted{0};
  std::function<void()> m_resetHandler;
};

}  // namespace castorel::sim
