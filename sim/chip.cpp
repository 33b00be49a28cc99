#include "sim/chip.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace castorel::sim {

namespace {

constexpr uint32_t kVectorAreaEnd = 0x1000;
constexpr uint32_t kPeripheralBase = 0xFFFFF000;
constexpr uint32_t kResetProcessor = 1u << 0;
constexpr uint32_t kResetExternal = 1u << 3;

bool in_range(uint32_t address, uint32_t base, uint32_t size) { return address >= base && address - base < size; }

}  // namespace

Chip::Chip(const ChipConfig& config)
    : model_(config.model != nullptr ? *config.model : throw std::invalid_argument("no chip model")),
      chip_id_(config.chip_id.value_or(model_.default_chip_id)),
      clock_(config.realtime),
      flash_(model_.flash_size, 0xFF),
      sram_(new uint8_t[kSramSize]()),
      go_wall_budget_(config.go_wall_budget),
      go_device_budget_(config.go_device_budget) {
  if (config.flash_image.size() > flash_.size()) {
    throw std::invalid_argument("flash image larger than the flash (" + std::to_string(flash_.size()) + " bytes)");
  }
  std::copy(config.flash_image.begin(), config.flash_image.end(), flash_.begin());
  for (uint32_t i = 0; i < model_.controllers; ++i) {
    std::span<uint8_t> plane(flash_.data() + i * kPlaneSize, kPlaneSize);
    controllers_.push_back(
        std::make_unique<FlashController>(plane, clock_, stats_, i == 0 ? &nvm_bits_ : nullptr, config.timing));
    if (config.all_regions_locked) controllers_.back()->set_lock_bits(0xFFFF);
  }
  if (config.failing_page) {
    const uint32_t page = *config.failing_page;
    if (page >= model_.pages()) {
      throw std::invalid_argument("failing page " + std::to_string(page) + " is beyond the flash");
    }
    controllers_[page / kPagesPerPlane]->set_failing_page(page % kPagesPerPlane, config.failing_page_silent);
  }
  cpu_ = std::make_unique<ArmCpu>(sram_.get(), kSramBase, kSramSize, kFlashBase, model_.flash_size,
                                  static_cast<MemoryBus&>(*this));
}

Chip::~Chip() = default;

FlashController* Chip::controller_at(uint32_t address) {
  if (address < kFlashControllerBase) return nullptr;
  const uint32_t index = (address - kFlashControllerBase) / kFlashControllerStride;
  return index < controllers_.size() ? controllers_[index].get() : nullptr;
}

uint32_t Chip::read_cpu_or_host(uint32_t address, unsigned size, StatusReader reader) {
  const uint32_t word_address = address & ~3u;
  uint32_t word = 0;
  if (word_address == kChipIdRegister) {
    word = chip_id_;
  } else if (FlashController* efc = controller_at(word_address)) {
    const auto reg = static_cast<FlashRegister>(word_address & 0xC);
    word = efc->read_register(reg, reader);
  }
  if (size >= 4) return word;
  const uint32_t shifted = word >> (8 * (address & 3));
  return size == 2 ? (shifted & 0xFFFF) : (shifted & 0xFF);
}

uint32_t Chip::read(uint32_t address, unsigned size) {
  if (address >= kPeripheralBase) return read_cpu_or_host(address, size, StatusReader::Host);
  uint32_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    uint8_t byte = 0;
    read_block(address + i, {&byte, 1});
    value |= static_cast<uint32_t>(byte) << (8 * i);
  }
  return value;
}

void Chip::write(uint32_t address, unsigned size, uint32_t value) {
  if (address >= kPeripheralBase) {
    peripheral_write(address, size, value);
  } else if (in_range(address, kFlashBase, model_.flash_size)) {
    flash_write(address - kFlashBase, size, value);
  } else {
    uint8_t bytes[4];
    for (unsigned i = 0; i < size && i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    write_block(address, {bytes, std::min(size, 4u)});
  }
}

void Chip::read_block(uint32_t address, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const uint32_t at = address + static_cast<uint32_t>(done);
    size_t run = 1;
    if (at < kVectorAreaEnd) {
      out[done] = static_cast<uint8_t>(kBranchToSelfWord >> (8 * (at & 3)));
    } else if (in_range(at, kFlashBase, model_.flash_size)) {
      run = std::min<size_t>(out.size() - done, kFlashBase + model_.flash_size - at);
      std::memcpy(out.data() + done, flash_.data() + (at - kFlashBase), run);
    } else if (in_range(at, kSramBase, kSramSize)) {
      run = std::min<size_t>(out.size() - done, kSramTop - at);
      std::memcpy(out.data() + done, sram_.get() + (at - kSramBase), run);
    } else if (at >= kPeripheralBase) {
      out[done] = static_cast<uint8_t>(read_cpu_or_host(at, 1, StatusReader::Host));
    } else {
      out[done] = 0;
    }
    done += run;
    if (at + run < at) break;  // wrapped past the top of the address space
  }
}

void Chip::write_block(uint32_t address, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    const uint32_t at = address + static_cast<uint32_t>(done);
    size_t run = 1;
    if (in_range(at, kFlashBase, model_.flash_size)) {
      flash_write(at - kFlashBase, 1, data[done]);
    } else if (in_range(at, kSramBase, kSramSize)) {
      run = std::min<size_t>(data.size() - done, kSramTop - at);
      std::memcpy(sram_.get() + (at - kSramBase), data.data() + done, run);
      cpu_->invalidate(at, static_cast<uint32_t>(at + run - 1));
    }
    // Anything else is read-only or unmapped for the monitor: dropped.
    done += run;
    if (at + run < at) break;
  }
}

uint32_t Chip::flash_read(uint32_t offset, unsigned size) {
  uint32_t value = 0;
  for (unsigned i = 0; i < size && i < 4 && offset + i < flash_.size(); ++i) {
    value |= static_cast<uint32_t>(flash_[offset + i]) << (8 * i);
  }
  return value;
}

void Chip::flash_write(uint32_t offset, unsigned size, uint32_t value) {
  controllers_[offset / kPlaneSize]->write_latch(offset % kPlaneSize, size, value);
}

uint32_t Chip::peripheral_read(uint32_t address, unsigned size) {
  const uint32_t value = read_cpu_or_host(address, size, StatusReader::Cpu);
  // A polling loop that never sees the flash get ready must not hold the monitor forever.
  if (running_ && clock_.now() - go_started_ > go_device_budget_) cpu_->stop();
  return value;
}

void Chip::peripheral_write(uint32_t address, unsigned size, uint32_t value) {
  const uint32_t word_address = address & ~3u;
  if (size < 4) value <<= 8 * (address & 3);
  if (word_address == kResetControlRegister) {
    if ((value >> 24) == kResetKey && (value & (kResetProcessor | kResetExternal)) != 0) reset();
  } else if (FlashController* efc = controller_at(word_address)) {
    efc->write_register(static_cast<FlashRegister>(word_address & 0xC), value);
  }
}

void Chip::reset() {
  ++stats_.resets;
  for (auto& efc : controllers_) efc->reset();
  // Code that resets the chip never returns to the monitor it was called from.
  if (running_) cpu_->stop();
  if (reset_handler_) reset_handler_();
}

RunResult Chip::go(uint32_t entry) {
  ++stats_.go_runs;
  running_ = true;
  go_started_ = clock_.now();
  const uint64_t resets_before = stats_.resets;
  RunResult result = cpu_->call(entry, go_wall_budget_);
  running_ = false;
  if (result.outcome == RunResult::Outcome::Stopped) {
    result.detail = stats_.resets != resets_before ? "chip reset by the code" : "device time budget exhausted";
  }
  if (!result.returned()) ++stats_.go_failures;
  return result;
}

}  // namespace castorel::sim
