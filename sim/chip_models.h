#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace castorel::sim {

// Geometry and identity of one simulated chip. Every chip fact lives in the
// table behind ChipModels(); nothing else hard-codes sizes or IDs.
struct ChipModel {
  std::string_view name;         // command-line name, e.g. "sam7s256"
  std::string_view displayName;  // e.g. "AT91SAM7S256"
  uint32_t defaultChipId;        // DBGU_CIDR of the revision we model
  uint32_t flashSize;            // bytes
  uint32_t controllers;          // flash controllers (planes) of 1024 pages each

  uint32_t Pages() const;
  uint32_t LockRegions() const;
};

inline constexpr uint32_t kFlashBase = 0x00100000;
inline constexpr uint32_t kPageSize = 256;
inline constexpr uint32_t kPagesPerPlane = 1024;
inline constexpr uint32_t kPagesPerLockRegion = 64;  // 16 KB regions
inline constexpr uint32_t kLockRegionsPerPlane = kPagesPerPlane / kPagesPerLockRegion;
inline constexpr uint32_t kPlaneSize = kPagesPerPlane * kPageSize;

inline constexpr uint32_t kSramBase = 0x00200000;
inline constexpr uint32_t kSramSize = 0x10000;
inline constexpr uint32_t kSramTop = kSramBase + kSramSize;

// Mask that drops the version and SRAM-size fields of a chip ID.
inline constexpr uint32_t kChipIdFamilyMask = 0xFFF0FFE0;

std::span<const ChipModel> ChipModels();
const ChipModel* FindChipModel(std::string_view name);

}  // namespace castorel::sim
