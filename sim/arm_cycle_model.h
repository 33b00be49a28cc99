#pragma once

#include <cstdint>
#include <span>

namespace castorel::sim {

// Our estimate of an ARM7TDMI's cycles for straight-line code fetched from zero-wait SRAM, from
// the core's instruction timings: one sequential cycle per instruction, plus the extra cycles of
// loads (2), stores (1), block transfers (one per register, plus 1 or 2), multiplies (3) and
// anything that refills the pipeline (branches and writes to the PC: 2). Conditional
// instructions count as executed, except a block's closing conditional branch, which the core
// repays when the next block shows it fell through (a branch not taken is 1 cycle); data
// accesses to flash pay their wait states apart.
uint32_t ArmBlockCycles(std::span<const uint8_t> code);
uint32_t ThumbBlockCycles(std::span<const uint8_t> code);

// Whether the block's last instruction is a conditional branch (taken: 3 cycles, not: 1).
bool EndsInConditionalBranch(std::span<const uint8_t> code, bool thumb);
inline constexpr uint32_t kBranchNotTakenSaving = 2;

// The chip's clock as we model it: the PLL output the boot monitor leaves set, 48 MHz.
inline constexpr double kCoreClockHz = 48e6;

}  // namespace castorel::sim
