#include "sim/arm_cpu.h"

#include <unicorn/unicorn.h>

#include <stdexcept>
#include <vector>

namespace castorel::sim {

namespace {

constexpr uint32_t kBranchToSelf = 0xEAFFFFFE;
constexpr uint32_t kVectorPageSize = 0x1000;
constexpr uint32_t kReturnPageBase = ArmCpu::kReturnAddress & ~0xFFFu;
constexpr uint32_t kPeripheralBase = 0xFFFFF000;
constexpr uint32_t kPeripheralSize = 0x1000;
constexpr uint32_t kCpsrSvcNoInterrupts = 0xD3;
constexpr uint32_t kCpsrThumb = 1u << 5;

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// Code that touches no device for this many blocks is checked against the
// wall-clock budget anyway; a clock read per block would cost more than the block.
constexpr uint32_t kBlocksPerDeadlineCheck = 4096;

uint64_t flash_read_cb(uc_engine*, uint64_t offset, unsigned size, void* cpu) {
  return static_cast<ArmCpu*>(cpu)->bus_for_access().flash_read(static_cast<uint32_t>(offset), size);
}
void flash_write_cb(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* cpu) {
  static_cast<ArmCpu*>(cpu)->bus_for_access().flash_write(static_cast<uint32_t>(offset), size,
                                                          static_cast<uint32_t>(value));
}
uint64_t peripheral_read_cb(uc_engine*, uint64_t offset, unsigned size, void* cpu) {
  return static_cast<ArmCpu*>(cpu)->bus_for_access().peripheral_read(kPeripheralBase + static_cast<uint32_t>(offset),
                                                                     size);
}
void peripheral_write_cb(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* cpu) {
  static_cast<ArmCpu*>(cpu)->bus_for_access().peripheral_write(kPeripheralBase + static_cast<uint32_t>(offset), size,
                                                               static_cast<uint32_t>(value));
}
void block_cb(uc_engine*, uint64_t, uint32_t, void* cpu) { static_cast<ArmCpu*>(cpu)->count_block(); }

void fill_with_branch_to_self(uc_engine* uc, uint32_t base, uint32_t size) {
  std::vector<uint32_t> words(size / 4, kBranchToSelf);  // little-endian host, like the core
  check(uc_mem_write(uc, base, words.data(), size), "uc_mem_write");
}

}  // namespace

ArmCpu::ArmCpu(uint8_t* sram, uint32_t sram_base, uint32_t sram_size, uint32_t flash_base, uint32_t flash_size,
               MemoryBus& bus)
    : bus_(bus) {
  check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "uc_open");
  // ARMv4T, like the ARM7TDMI; it must be chosen before anything is mapped.
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "select CPU model");
  check(uc_mem_map(uc_, 0, kVectorPageSize, UC_PROT_READ | UC_PROT_EXEC), "map vectors");
  fill_with_branch_to_self(uc_, 0, kVectorPageSize);
  check(uc_mem_map(uc_, kReturnPageBase, 0x1000, UC_PROT_READ | UC_PROT_EXEC), "map return page");
  fill_with_branch_to_self(uc_, kReturnPageBase, 0x1000);
  check(uc_mmio_map(uc_, flash_base, flash_size, flash_read_cb, this, flash_write_cb, this), "map flash");
  check(uc_mem_map_ptr(uc_, sram_base, sram_size, UC_PROT_ALL, sram), "map SRAM");
  check(uc_mmio_map(uc_, kPeripheralBase, kPeripheralSize, peripheral_read_cb, this, peripheral_write_cb, this),
        "map peripherals");
  uc_hook block_hook;
  check(uc_hook_add(uc_, &block_hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(block_cb), this, 1, 0), "add block hook");
}

ArmCpu::~ArmCpu() {
  if (uc_ != nullptr) uc_close(uc_);
}

void ArmCpu::invalidate(uint32_t begin, uint32_t end) { uc_ctl_remove_cache(uc_, begin, end); }

MemoryBus& ArmCpu::bus_for_access() {
  check_deadline();
  return bus_;
}

void ArmCpu::count_block() {
  if (++blocks_since_check_ < kBlocksPerDeadlineCheck) return;
  blocks_since_check_ = 0;
  check_deadline();
}

void ArmCpu::check_deadline() {
  if (deadline_passed_ || std::chrono::steady_clock::now() < deadline_) return;
  deadline_passed_ = true;
  uc_emu_stop(uc_);
}

void ArmCpu::stop() {
  stop_requested_ = true;
  uc_emu_stop(uc_);
}

RunResult ArmCpu::call(uint32_t entry, std::chrono::microseconds wall_budget) {
  for (int reg = UC_ARM_REG_R0; reg <= UC_ARM_REG_R12; ++reg) {
    uint32_t zero = 0;
    uc_reg_write(uc_, reg, &zero);
  }
  uint32_t sp = kMonitorStackPointer;
  uint32_t lr = kReturnAddress;
  uint32_t cpsr = kCpsrSvcNoInterrupts;
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
  uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
  uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
  stop_requested_ = false;
  deadline_passed_ = false;
  blocks_since_check_ = 0;
  deadline_ = std::chrono::steady_clock::now() + wall_budget;

  // No timeout for Unicorn: its watchdog thread would poll every few microseconds for the
  // whole call. The memory callbacks and the block hook check the budget instead.
  const uc_err err = uc_emu_start(uc_, entry, kReturnAddress, 0, 0);
  RunResult result;
  uc_reg_read(uc_, UC_ARM_REG_PC, &result.pc);
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
  if (err != UC_ERR_OK) {
    result.outcome = RunResult::Outcome::Fault;
    result.detail = uc_strerror(err);
  } else if (stop_requested_) {
    result.outcome = RunResult::Outcome::Stopped;
  } else if (deadline_passed_ && result.pc != kReturnAddress) {
    result.outcome = RunResult::Outcome::TimedOut;
  } else if (result.pc != kReturnAddress) {
    result.outcome = RunResult::Outcome::Fault;
    result.detail = "stopped before returning";
  } else if (cpsr & kCpsrThumb) {
    // Returned without interworking: a real ARMv4T would now run ARM code as Thumb.
    result.outcome = RunResult::Outcome::ThumbReturn;
  }
  return result;
}

}  // namespace castorel::sim
