/*
 * Runs ARM or Thumb code in a Unicorn engine that forwards flash and peripheral accesses to a
 * MemoryBus, while SRAM is the caller's own buffer. The block hook adds estimated cycles to
 * m_pendingCycles, and a device access hands that sum to the bus first, so device time keeps step
 * with the code. Stop and CheckDeadline only set a flag and ask the engine to stop; Call turns the
 * flags, the engine's error and the final PC into an outcome.
 */
#include "sim/arm_cpu.h"

#include <unicorn/unicorn.h>

#include <stdexcept>
#include <vector>

#include "sim/arm_cycle_model.h"

namespace castorel::sim {

namespace {

// ARM `b .`: the offset field is -2 words and the PC reads 8 bytes ahead, so the branch lands on
// itself.
constexpr uint32_t kBranchToSelf = 0xEAFFFFFE;
constexpr uint32_t kVectorPageSize = 0x1000;
constexpr uint32_t kReturnPageBase = ArmCpu::kReturnAddress & ~0xFFFu;
constexpr uint32_t kPeripheralBase = 0xFFFFF000;
constexpr uint32_t kPeripheralSize = 0x1000;
// Supervisor mode (0x13) with IRQ and FIQ masked and the Thumb bit clear.
constexpr uint32_t kCpsrSvcNoInterrupts = 0xD3;
constexpr uint32_t kCpsrThumb = 1u << 5;

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// Code that touches no device for this many blocks is checked against the
// wall-clock budget anyway; a clock read per block would cost more than the block.
constexpr uint32_t kBlocksPerDeadlineCheck = 4096;

// Unicorn passes MMIO callbacks an offset into the region. The bus takes flash offsets but full
// peripheral addresses, so only the peripheral callbacks add a base.
uint64_t FlashReadCallback(uc_engine*, uint64_t offset, unsigned size, void* cpu) {
  const auto at = static_cast<uint32_t>(offset);
  return static_cast<ArmCpu*>(cpu)->BusForFlashAccess(at, false).FlashRead(at, size);
}
void FlashWriteCallback(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* cpu) {
  const auto at = static_cast<uint32_t>(offset);
  static_cast<ArmCpu*>(cpu)->BusForFlashAccess(at, true).FlashWrite(at, size, static_cast<uint32_t>(value));
}
uint64_t PeripheralReadCallback(uc_engine*, uint64_t offset, unsigned size, void* cpu) {
  return static_cast<ArmCpu*>(cpu)->BusForAccess().PeripheralRead(kPeripheralBase + static_cast<uint32_t>(offset),
                                                                  size);
}
void PeripheralWriteCallback(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* cpu) {
  static_cast<ArmCpu*>(cpu)->BusForAccess().PeripheralWrite(kPeripheralBase + static_cast<uint32_t>(offset), size,
                                                            static_cast<uint32_t>(value));
}
void BlockCallback(uc_engine*, uint64_t address, uint32_t size, void* cpu) {
  static_cast<ArmCpu*>(cpu)->CountBlock(address, size);
}

// `size` must be a multiple of 4, since that many bytes are taken from size / 4 words.
void FillWithBranchToSelf(uc_engine* uc, uint32_t base, uint32_t size) {
  std::vector<uint32_t> words(size / 4, kBranchToSelf);  // little-endian host, like the core
  Check(uc_mem_write(uc, base, words.data(), size), "uc_mem_write");
}

}  // namespace

// The engine keeps `this` and the SRAM pointer, so the buffer and the bus must outlive this
// object.
ArmCpu::ArmCpu(uint8_t* sram, uint32_t sramBase, uint32_t sramSize, uint32_t flashBase, uint32_t flashSize,
               MemoryBus& bus)
    : m_bus(bus) {
  Check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &m_uc), "uc_open");
  // ARMv4T, like the ARM7TDMI; it must be chosen before anything is mapped.
  Check(uc_ctl_set_cpu_model(m_uc, UC_CPU_ARM_TI925T), "select CPU model");
  Check(uc_mem_map(m_uc, 0, kVectorPageSize, UC_PROT_READ | UC_PROT_EXEC), "map vectors");
  FillWithBranchToSelf(m_uc, 0, kVectorPageSize);
  Check(uc_mem_map(m_uc, kReturnPageBase, 0x1000, UC_PROT_READ | UC_PROT_EXEC), "map return page");
  FillWithBranchToSelf(m_uc, kReturnPageBase, 0x1000);
  Check(uc_mmio_map(m_uc, flashBase, flashSize, FlashReadCallback, this, FlashWriteCallback, this), "map flash");
  Check(uc_mem_map_ptr(m_uc, sramBase, sramSize, UC_PROT_ALL, sram), "map SRAM");
  Check(
      uc_mmio_map(m_uc, kPeripheralBase, kPeripheralSize, PeripheralReadCallback, this, PeripheralWriteCallback, this),
      "map peripherals");
  uc_hook blockHook;
  // A begin address above the end address (1, 0) makes the hook fire for blocks at every address.
  Check(uc_hook_add(m_uc, &blockHook, UC_HOOK_BLOCK, reinterpret_cast<void*>(BlockCallback), this, 1, 0),
        "add block hook");
}

ArmCpu::~ArmCpu() {
  if (m_uc != nullptr) uc_close(m_uc);
}

// Costs are keyed by address and size alone, so new code in the same place could inherit an old
// cost. The whole map is cleared and refills as blocks run.
void ArmCpu::Invalidate(uint32_t begin, uint32_t end) {
  uc_ctl_remove_cache(m_uc, begin, end);
  m_blockCycles.clear();
}

MemoryBus& ArmCpu::BusForAccess() {
  CheckDeadline();
  if (m_pendingCycles != 0) m_bus.CoreCycles(m_pendingCycles);
  m_pendingCycles = 0;
  return m_bus;
}

// The access's own extra cycles join the pending ones first, so they are charged before this
// access, not the next.
MemoryBus& ArmCpu::BusForFlashAccess(uint32_t offset, bool write) {
  m_pendingCycles += m_bus.FlashAccessCycles(offset, write);
  return BusForAccess();
}

ArmCpu::BlockCost ArmCpu::CostOfNewBlock(uint64_t address, uint32_t size) {
  uint32_t cpsr = 0;
  uc_reg_read(m_uc, UC_ARM_REG_CPSR, &cpsr);
  const bool thumb = (cpsr & kCpsrThumb) != 0;
  std::vector<uint8_t> code(size);
  // Bytes that cannot be read are charged as one cycle per 4 bytes.
  if (uc_mem_read(m_uc, address, code.data(), size) != UC_ERR_OK) return {size / 4, false};
  return {thumb ? ThumbBlockCycles(code) : ArmBlockCycles(code), EndsInConditionalBranch(code, thumb)};
}

void ArmCpu::CountBlock(uint64_t address, uint32_t size) {
  // Decoded once per translation: a lookup per block costs far less than a hook per instruction.
  const uint64_t key = address << 32 | size;
  auto found = m_blockCycles.find(key);
  if (found == m_blockCycles.end()) found = m_blockCycles.emplace(key, CostOfNewBlock(address, size)).first;
  // The last block's closing branch was not taken when this block follows it in memory.
  m_pendingCycles += found->second.cycles;
  // A block at 0x202000 of 0x10 bytes that ends in BNE leaves 0x202010 here. If the next block
  // starts there, the branch fell through and 2 of its 3 cycles are taken back. The lower bound
  // keeps the unsigned sum from wrapping.
  if (m_conditionalEndAt != 0 && address == m_conditionalEndAt && m_pendingCycles >= kBranchNotTakenSaving) {
    m_pendingCycles -= kBranchNotTakenSaving;
  }
  m_conditionalEndAt = found->second.conditionalEnd ? address + size : 0;
  if (++m_blocksSinceCheck < kBlocksPerDeadlineCheck) return;
  m_blocksSinceCheck = 0;
  CheckDeadline();
}

void ArmCpu::CheckDeadline() {
  // Once the deadline has passed, the flag skips further clock reads and stop requests until the
  // next Call clears it.
  if (m_deadlinePassed || std::chrono::steady_clock::now() < m_deadline) return;
  m_deadlinePassed = true;
  uc_emu_stop(m_uc);
}

void ArmCpu::Stop() {
  m_stopRequested = true;
  uc_emu_stop(m_uc);
}

RunResult ArmCpu::Call(uint32_t entry, std::chrono::microseconds wallBudget) {
  for (int reg = UC_ARM_REG_R0; reg <= UC_ARM_REG_R12; ++reg) {
    uint32_t zero = 0;
    uc_reg_write(m_uc, reg, &zero);
  }
  uint32_t sp = kMonitorStackPointer;
  uint32_t lr = kReturnAddress;
  uint32_t cpsr = kCpsrSvcNoInterrupts;
  // CPSR goes first: SP and LR are banked by mode, so they must be written after the switch to
  // supervisor mode.
  uc_reg_write(m_uc, UC_ARM_REG_CPSR, &cpsr);
  uc_reg_write(m_uc, UC_ARM_REG_SP, &sp);
  uc_reg_write(m_uc, UC_ARM_REG_LR, &lr);
  m_stopRequested = false;
  m_deadlinePassed = false;
  m_blocksSinceCheck = 0;
  m_conditionalEndAt = 0;
  m_deadline = std::chrono::steady_clock::now() + wallBudget;

  // No timeout for Unicorn: its watchdog thread would poll every few microseconds for the
  // whole call. The memory callbacks and the block hook check the budget instead.
  const uc_err err = uc_emu_start(m_uc, entry, kReturnAddress, 0, 0);
  // Hands over the cycles used since the last device access, which no callback has flushed.
  if (m_pendingCycles != 0) m_bus.CoreCycles(m_pendingCycles);
  m_pendingCycles = 0;
  RunResult result;
  uc_reg_read(m_uc, UC_ARM_REG_PC, &result.pc);
  uc_reg_read(m_uc, UC_ARM_REG_CPSR, &cpsr);
  // The order of these tests matters. An engine error wins over a requested stop, and a deadline
  // that passed just as the code reached kReturnAddress still counts as a return.
  if (err != UC_ERR_OK) {
    result.outcome = RunResult::Outcome::Fault;
    result.detail = uc_strerror(err);
  } else if (m_stopRequested) {
    result.outcome = RunResult::Outcome::Stopped;
  } else if (m_deadlinePassed && result.pc != kReturnAddress) {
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
