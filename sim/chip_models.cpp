/*
 * Holds the table of simulated chips and derives page and lock-region counts from flash size.
 */
#include "sim/chip_models.h"

namespace castorel::sim {

namespace {

// flashSize must equal controllers times kPlaneSize, because Chip cuts one plane per controller
// from its flash.
constexpr ChipModel kModels[] = {
    {"sam7s256", "AT91SAM7S256", 0x270B0940, 256 * 1024, 1},
    {"sam7s512", "AT91SAM7S512", 0x270B0A40, 512 * 1024, 2},
};

}  // namespace

uint32_t ChipModel::Pages() const { return flashSize / kPageSize; }

uint32_t ChipModel::LockRegions() const { return Pages() / kPagesPerLockRegion; }

std::span<const ChipModel> ChipModels() { return kModels; }

const ChipModel* FindChipModel(std::string_view name) {
  for (const ChipModel& model : kModels) {
    if (model.name == name) return &model;
  }
  return nullptr;
}

}  // namespace castorel::sim
