#include "sim/chip_models.h"

namespace castorel::sim {

namespace {

constexpr ChipModel kModels[] = {
    {"sam7s256", "AT91SAM7S256", 0x270B0940, 256 * 1024, 1},
    {"sam7s512", "AT91SAM7S512", 0x270B0A40, 512 * 1024, 2},
};

}  // namespace

uint32_t ChipModel::pages() const { return flash_size / kPageSize; }

uint32_t ChipModel::lock_regions() const { return pages() / kPagesPerLockRegion; }

std::span<const ChipModel> chip_models() { return kModels; }

const ChipModel* find_chip_model(std::string_view name) {
  for (const ChipModel& model : kModels) {
    if (model.name == name) return &model;
  }
  return nullptr;
}

}  // namespace castorel::sim
