/*
 * Turns controller numbers, pages and commands into the addresses and register words the chip
 * model takes, builds a chip from a model name, and copies flash pages out so that a test can
 * compare a whole page with BytesOf.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/chip.h"

namespace castorel::sim::test {

inline constexpr uint32_t kEfcMode = 0x0;
inline constexpr uint32_t kEfcCommand = 0x4;
inline constexpr uint32_t kEfcStatus = 0x8;

inline uint32_t EfcRegister(uint32_t controller, uint32_t offset) {
  return kFlashControllerBase + controller * kFlashControllerStride + offset;
}

inline uint32_t FlashCommandWord(uint32_t page, FlashCommand command, uint32_t key = kFlashCommandKey) {
  // The page starts at bit 8 and the key at bit 24, so a page above 0xFFFF would spill into the
  // key.
  return key << 24 | page << 8 | static_cast<uint32_t>(command);
}

inline std::unique_ptr<Chip> MakeChip(std::string_view model, ChipConfig config = {}) {
  config.model = FindChipModel(model);
  return std::make_unique<Chip>(config);
}

inline std::vector<uint8_t> FlashPage(Chip& chip, uint32_t globalPage) {
  const auto bytes = chip.Flash().subspan(globalPage * kPageSize, kPageSize);
  return {bytes.begin(), bytes.end()};
}

// Writes a page's 64 words through the latch as code would, at `address`.
inline void FillLatch(Chip& chip, uint32_t address, uint8_t value) {
  // The multiplication repeats the byte in all four lanes: 0x5A becomes 0x5A5A5A5A.
  const uint32_t word = value * 0x01010101u;
  for (uint32_t i = 0; i < kPageSize; i += 4) chip.Write(address + i, 4, word);
}

inline std::vector<uint8_t> BytesOf(uint8_t value, size_t count = kPageSize) {
  return std::vector<uint8_t>(count, value);
}

}  // namespace castorel::sim::test
