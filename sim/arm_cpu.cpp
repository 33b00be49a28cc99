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

uint64_t flash_read_cb(uc_engine*, uint64_t offset, unsigned size, void* bus) {
    return static_cast<MemoryBus*>(bus)->flash_read(static_cast<uint32_t>(offset), size);
}
void flash_write_cb(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* bus) {
    static_cast<MemoryBus*>(bus)->flash_write(static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
}
uint64_t peripheral_read_cb(uc_engine*, uint64_t offset, unsigned size, void* bus) {
    return static_cast<MemoryBus*>(bus)->peripheral_read(kPeripheralBase + static_cast<uint32_t>(offset), size);
}
void peripheral_write_cb(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* bus) {
    static_cast<MemoryBus*>(bus)->peripheral_write(kPeripheralBase + static_cast<uint32_t>(offset), size,
                                                   static_cast<uint32_t>(value));
}

void fill_with_branch_to_self(uc_engine* uc, uint32_t base, uint32_t size) {
    std::vector<uint32_t> words(size / 4, kBranchToSelf);  // little-endian host, like the core
    check(uc_mem_write(uc, base, words.data(), size), "uc_mem_write");
}

}  // namespace

ArmCpu::ArmCpu(uint8_t* sram, uint32_t sram_base, uint32_t sram_size, uint32_t flash_base, uint32_t flash_size,
               MemoryBus& bus) {
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "uc_open");
    // ARMv4T, like the ARM7TDMI; it must be chosen before anything is mapped.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "select CPU model");
    check(uc_mem_map(uc_, 0, kVectorPageSize, UC_PROT_READ | UC_PROT_EXEC), "map vectors");
    fill_with_branch_to_self(uc_, 0, kVectorPageSize);
    check(uc_mem_map(uc_, kReturnPageBase, 0x1000, UC_PROT_READ | UC_PROT_EXEC), "map return page");
    fill_with_branch_to_self(uc_, kReturnPageBase, 0x1000);
    check(uc_mmio_map(uc_, flash_base, flash_size, flash_read_cb, &bus, flash_write_cb, &bus), "map flash");
    check(uc_mem_map_ptr(uc_, sram_base, sram_size, UC_PROT_ALL, sram), "map SRAM");
    check(uc_mmio_map(uc_, kPeripheralBase, kPeripheralSize, peripheral_read_cb, &bus, peripheral_write_cb, &bus),
          "map peripherals");
}

ArmCpu::~ArmCpu() {
    if (uc_ != nullptr) uc_close(uc_);
}

void ArmCpu::invalidate(uint32_t begin, uint32_t end) { uc_ctl_remove_cache(uc_, begin, end); }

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

    const uc_err err = uc_emu_start(uc_, entry, kReturnAddress, static_cast<uint64_t>(wall_budget.count()), 0);
    RunResult result;
    uc_reg_read(uc_, UC_ARM_REG_PC, &result.pc);
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    if (err != UC_ERR_OK) {
        result.outcome = RunResult::Outcome::Fault;
        result.detail = uc_strerror(err);
    } else if (stop_requested_) {
        result.outcome = RunResult::Outcome::Stopped;
    } else if (result.pc != kReturnAddress) {
        // A timeout also ends with UC_ERR_OK; only the PC tells it apart.
        result.outcome = RunResult::Outcome::TimedOut;
    } else if (cpsr & kCpsrThumb) {
        // Returned without interworking: a real ARMv4T would now run ARM code as Thumb.
        result.outcome = RunResult::Outcome::ThumbReturn;
    }
    return result;
}

}  // namespace castorel::sim
