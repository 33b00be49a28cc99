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
  std::optional<uint32_t> chip_id;  // default: the model's
  bool all_regions_locked = false;
  std::optional<uint32_t> failing_page;  // global page whose programming fails
  bool failing_page_silent = false;      // ... without reporting PROGE
  std::vector<uint8_t> flash_image;      // initial content from offset 0; the rest erased
  bool realtime = false;
  FlashTiming timing{};
  // A `G` that has not returned within these budgets is ended with an error.
  std::chrono::microseconds go_wall_budget = std::chrono::seconds(5);
  std::chrono::nanoseconds go_device_budget = std::chrono::seconds(10);
};

// An AT91SAM7S256/512 as its boot monitor sees it: memory map, flash
// controllers, chip ID, reset controller, and an ARM core for uploaded code.
class Chip final : private MemoryBus {
 public:
  explicit Chip(const ChipConfig& config);
  ~Chip();
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  const ChipModel& model() const { return model_; }
  uint32_t chip_id() const { return chip_id_; }
  void set_chip_id(uint32_t id) { chip_id_ = id; }

  // Accesses made by the monitor on behalf of the host. Unmapped addresses
  // read as 0 and ignore writes, so a stray host command cannot stop the monitor.
  uint32_t read(uint32_t address, unsigned size);
  void write(uint32_t address, unsigned size, uint32_t value);
  void read_block(uint32_t address, std::span<uint8_t> out);
  void write_block(uint32_t address, std::span<const uint8_t> data);

  // Runs uploaded code as the monitor's `G` does.
  RunResult go(uint32_t entry);

  std::span<const uint8_t> flash() const { return flash_; }
  std::span<uint8_t> sram() { return {sram_.get(), kSramSize}; }
  FlashController& controller(uint32_t index) { return *controllers_.at(index); }
  uint32_t controller_count() const { return static_cast<uint32_t>(controllers_.size()); }
  const NvmBits& nvm_bits() const { return nvm_bits_; }
  VirtualClock& clock() { return clock_; }
  DeviceStats& stats() { return stats_; }

  // Called after every reset (the flash is kept), e.g. to write a dump.
  void set_reset_handler(std::function<void()> handler) { reset_handler_ = std::move(handler); }

 private:
  uint32_t flash_read(uint32_t offset, unsigned size) override;
  void flash_write(uint32_t offset, unsigned size, uint32_t value) override;
  uint32_t peripheral_read(uint32_t address, unsigned size) override;
  void peripheral_write(uint32_t address, unsigned size, uint32_t value) override;

  uint32_t read_cpu_or_host(uint32_t address, unsigned size, StatusReader reader);
  FlashController* controller_at(uint32_t address);
  void reset();

  const ChipModel& model_;
  uint32_t chip_id_;
  VirtualClock clock_;
  DeviceStats stats_;
  NvmBits nvm_bits_;
  std::vector<uint8_t> flash_;
  std::unique_ptr<uint8_t[]> sram_;
  std::vector<std::unique_ptr<FlashController>> controllers_;
  std::unique_ptr<ArmCpu> cpu_;
  std::chrono::microseconds go_wall_budget_;
  std::chrono::nanoseconds go_device_budget_;
  bool running_ = false;
  std::chrono::nanoseconds go_started_{0};
  std::function<void()> reset_handler_;
};

}  // namespace castorel::sim
