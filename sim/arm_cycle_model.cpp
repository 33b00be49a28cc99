/*
 * Estimates the cycles of a block of machine code by matching each instruction's bits against
 * encoding groups and adding up a fixed cost for each. It keeps no state; ArmCpu calls it when it
 * meets a new block and stores the result. Branches are charged as taken, and
 * EndsInConditionalBranch tells ArmCpu when part of that charge may have to be given back.
 */
#include "sim/arm_cycle_model.h"

#include <bit>

namespace castorel::sim {

namespace {

constexpr uint32_t kPcRegister = 15;

uint32_t Word(std::span<const uint8_t> code, size_t at) {
  return static_cast<uint32_t>(code[at]) | static_cast<uint32_t>(code[at + 1]) << 8 |
         static_cast<uint32_t>(code[at + 2]) << 16 | static_cast<uint32_t>(code[at + 3]) << 24;
}

uint32_t ArmInstructionCycles(uint32_t insn) {
  const uint32_t rd = (insn >> 12) & 0xF;
  switch ((insn >> 25) & 0x7) {
    case 0x0:
      // Multiplies and SWP also have bits 7 and 4 set, so they must be matched before the halfword
      // test below, which would claim them. MUL r0, r1, r2 (0xE0000291) stops at the second test
      // with 4 cycles.
      if ((insn & 0x0FFFFFF0) == 0x012FFF10) return 3;  // BX
      if ((insn & 0x0FC000F0) == 0x00000090) return 4;  // MUL, MLA
      if ((insn & 0x0F8000F0) == 0x00800090) return 5;  // long multiplies
      if ((insn & 0x0FB00FF0) == 0x01000090) return 4;  // SWP
      if ((insn & 0x0E000090) == 0x00000090) {          // halfword and signed transfers
        return (insn & (1u << 20)) ? (rd == kPcRegister ? 5 : 3) : 2;
      }
      [[fallthrough]];
    case 0x1: {
      uint32_t cycles = 1;
      // Bit 4 means a register shift only while bit 25 is clear; in the immediate form it is part
      // of the constant.
      if ((insn & 0x02000010) == 0x00000010) ++cycles;  // shift by a register
      const uint32_t opcode = (insn >> 21) & 0xF;
      const bool test = opcode >= 0x8 && opcode <= 0xB;  // TST, TEQ, CMP, CMN write no register
      // MOV pc, lr (0xE1A0F00E) has opcode 0xD and rd 15, so it costs 1 + 2 = 3.
      if (!test && rd == kPcRegister) cycles += 2;
      return cycles;
    }
    case 0x2:
    case 0x3:
      if (insn & (1u << 20)) return rd == kPcRegister ? 5 : 3;  // LDR
      return 2;                                                 // STR
    case 0x4: {
      // The low 16 bits list the registers, one bit each. LDM of {r4, pc} costs 2 + 2 + 2 = 6.
      const auto registers = static_cast<uint32_t>(std::popcount(insn & 0xFFFF));
      if (insn & (1u << 20)) return registers + 2 + ((insn & (1u << kPcRegister)) ? 2 : 0);  // LDM
      return registers + 1;                                                                  // STM
    }
    case 0x5: return 3;  // B, BL
    default: return 1;   // coprocessor and SWI: the applets use none
  }
}

uint32_t ThumbInstructionCycles(uint16_t insn) {
  const uint32_t top = insn >> 11;
  if (top == 0x09) return 3;                                              // LDR pc-relative
  if ((insn & 0xFC00) == 0x4000 && ((insn >> 6) & 0xF) == 0xD) return 4;  // MUL
  if ((insn & 0xFF00) == 0x4700) return 3;                                // BX
  // Bit 7 is the top bit of the destination number and bits 0 to 2 the rest, so 0x87 means r15, as
  // in MOV pc, lr (0x46F7).
  if ((insn & 0xFC00) == 0x4400 && (insn & 0x87) == 0x87) return 3;       // hi-register op to PC
  if ((insn & 0xF000) == 0x5000) return (insn & 0x0800) ? 3 : 2;          // register offset
  if ((insn & 0xE000) == 0x6000 || (insn & 0xF000) == 0x8000 || (insn & 0xF000) == 0x9000) {
    return (insn & 0x0800) ? 3 : 2;  // immediate and SP offset
  }
  const auto registers = static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(insn & 0xFF)));
  // Bit 11 tells POP from PUSH. PUSH {r4, lr} (0xB510) costs 1 + 1 + 1 = 3 and POP {r4, pc}
  // (0xBD10) costs 1 + 5 = 6, the same as the ARM form.
  if ((insn & 0xF600) == 0xB400) {            // PUSH, POP
    const bool extra = (insn & 0x0100) != 0;  // LR or PC
    if (insn & 0x0800) return registers + (extra ? 5 : 2);
    return registers + (extra ? 1 : 0) + 1;
  }
  if ((insn & 0xF000) == 0xC000) return registers + ((insn & 0x0800) ? 2 : 1);  // LDMIA, STMIA
  if ((insn & 0xF000) == 0xD000 || (insn & 0xF800) == 0xE000) return 3;         // branches
  // The first half of BL falls through to 1 cycle, so the pair costs 4.
  if ((insn & 0xF800) == 0xF800) return 3;                                      // second half of BL
  return 1;
}

}  // namespace

// Trailing bytes that do not fill an instruction are ignored, and an empty block costs 0.
uint32_t ArmBlockCycles(std::span<const uint8_t> code) {
  uint32_t cycles = 0;
  for (size_t at = 0; at + 4 <= code.size(); at += 4) cycles += ArmInstructionCycles(Word(code, at));
  return cycles;
}

uint32_t ThumbBlockCycles(std::span<const uint8_t> code) {
  uint32_t cycles = 0;
  for (size_t at = 0; at + 2 <= code.size(); at += 2) {
    cycles += ThumbInstructionCycles(static_cast<uint16_t>(code[at] | code[at + 1] << 8));
  }
  return cycles;
}

bool EndsInConditionalBranch(std::span<const uint8_t> code, bool thumb) {
  if (thumb) {
    if (code.size() < 2) return false;
    const auto insn = static_cast<uint16_t>(code[code.size() - 2] | code[code.size() - 1] << 8);
    return (insn & 0xF000) == 0xD000 && ((insn >> 8) & 0xF) < 0xE;  // B<cond>, not SWI or undefined
  }
  if (code.size() < 4) return false;
  const uint32_t insn = Word(code, code.size() - 4);
  // Condition 0xE means always. BNE (0x1AFFFFFB) has condition 1 and group 5, so it qualifies.
  return (insn >> 28) < 0xE && ((insn >> 25) & 0x7) == 0x5;  // B<cond> or BL<cond>
}

}  // namespace castorel::sim
