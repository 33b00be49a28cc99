/*
 * Simulates the chip's address space by routing each access to flash, SRAM, the chip ID, the reset
 * register or a flash controller. Host commands enter through Read, Write and the block calls, and
 * code on the emulated core through the MemoryBus overrides; both work on the same flash,
 * controllers and SRAM. Go marks the core as running for the length of one call, so that a reset
 * or a spent device budget can stop it. Core cycles are turned into time on the shared virtual
 * clock.
 */
#include "sim/chip.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sim/arm_cycle_model.h"

namespace castorel::sim {

namespace {

constexpr uint32_t kVectorAreaEnd = 0x1000;
constexpr uint32_t kPeripheralBase = 0xFFFFF000;
constexpr uint32_t kResetProcessor = 1u << 0;
constexpr uint32_t kResetExternal = 1u << 3;

// Subtracting after the first test avoids computing base + size, which could overflow for a range
// at the top of the address space.
bool InRange(uint32_t address, uint32_t base, uint32_t size) { return address >= base && address - base < size; }

}  // namespace

// The model is held by reference and must outlive the chip. Each controller holds a span into
// m_flash, so that vector must not be resized after construction.
Chip::Chip(const ChipConfig& config)
    : m_model(config.model != nullptr ? *config.model : throw std::invalid_argument("no chip model")),
      m_chipId(config.chipId.value_or(m_model.defaultChipId)),
      m_clock(config.realtime),
      m_nvmBits(config.nvmBits),
      m_flash(m_model.flashSize, 0xFF),
      m_sram(new uint8_t[kSramSize]()),
      m_goWallBudget(config.goWallBudget),
      m_goDeviceBudget(config.goDeviceBudget) {
  if (config.flashImage.size() > m_flash.size()) {
    throw std::invalid_argument("flash image larger than the flash (" + std::to_string(m_flash.size()) + " bytes)");
  }
  std::copy(config.flashImage.begin(), config.flashImage.end(), m_flash.begin());
  for (uint32_t i = 0; i < m_model.controllers; ++i) {
    std::span<uint8_t> plane(m_flash.data() + i * kPlaneSize, kPlaneSize);
    // Only the first controller is given the nonvolatile bits; the others get null.
    m_controllers.push_back(
        std::make_unique<FlashController>(plane, m_clock, m_stats, i == 0 ? &m_nvmBits : nullptr, config.timing));
    // One bit for each of a plane's 1024 / 64 = 16 lock regions.
    if (config.allRegionsLocked) m_controllers.back()->SetLockBits(0xFFFF);
  }
  if (config.failingPage) {
    const uint32_t page = *config.failingPage;
    if (page >= m_model.Pages()) {
      throw std::invalid_argument("failing page " + std::to_string(page) + " is beyond the flash");
    }
    // Global page 1030 is page 6 of controller 1.
    m_controllers[page / kPagesPerPlane]->SetFailingPage(page % kPagesPerPlane, config.failingPageSilent);
  }
  // The cast is made here because MemoryBus is a private base, which make_unique could not convert
  // to.
  m_cpu = std::make_unique<ArmCpu>(m_sram.get(), kSramBase, kSramSize, kFlashBase, m_model.flashSize,
                                   static_cast<MemoryBus&>(*this));
}

// Members are destroyed in reverse order, so the core goes before the SRAM buffer it has mapped.
Chip::~Chip() = default;

// 0xFFFFFF74 is 0x14 past the base and so belongs to controller 1. Addresses below the base or
// past the last controller give null.
FlashController* Chip::ControllerAt(uint32_t address) {
  if (address < kFlashControllerBase) return nullptr;
  const uint32_t index = (address - kFlashControllerBase) / kFlashControllerStride;
  return index < m_controllers.size() ? m_controllers[index].get() : nullptr;
}

// Registers are read as whole words and then cut down: a byte read at 0xFFFFF242 shifts the chip
// ID right by 16. Registers not handled here read as 0.
uint32_t Chip::ReadCpuOrHost(uint32_t address, unsigned size, StatusReader reader) {
  const uint32_t wordAddress = address & ~3u;
  uint32_t word = 0;
  if (wordAddress == kChipIdRegister) {
    word = m_chipId;
  } else if (FlashController* efc = ControllerAt(wordAddress)) {
    const auto reg = static_cast<FlashRegister>(wordAddress & 0xC);
    word = efc->ReadRegister(reg, reader);
  }
  if (size >= 4) return word;
  const uint32_t shifted = word >> (8 * (address & 3));
  return size == 2 ? (shifted & 0xFFFF) : (shifted & 0xFF);
}

uint32_t Chip::Read(uint32_t address, unsigned size) {
  // Handled before the byte loop so that a word read makes one ReadRegister call; through
  // ReadBlock it would make four.
  if (address >= kPeripheralBase) return ReadCpuOrHost(address, size, StatusReader::Host);
  uint32_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    uint8_t byte = 0;
    ReadBlock(address + i, {&byte, 1});
    value |= static_cast<uint32_t>(byte) << (8 * i);
  }
  return value;
}

// SRAM writes go through WriteBlock because it also drops the core's translated code.
void Chip::Write(uint32_t address, unsigned size, uint32_t value) {
  if (address >= kPeripheralBase) {
    PeripheralWrite(address, size, value);
  } else if (InRange(address, kFlashBase, m_model.flashSize)) {
    FlashWrite(address - kFlashBase, size, value);
  } else {
    uint8_t bytes[4];
    for (unsigned i = 0; i < size && i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    WriteBlock(address, {bytes, std::min(size, 4u)});
  }
}

// Flash and SRAM are copied in runs, other areas byte by byte. Reading 0x100 bytes from 0x0020FF80
// copies 0x80 from SRAM, then fills in 0x80 zeros.
void Chip::ReadBlock(uint32_t address, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const uint32_t at = address + static_cast<uint32_t>(done);
    size_t run = 1;
    if (at < kVectorAreaEnd) {
      out[done] = static_cast<uint8_t>(kBranchToSelfWord >> (8 * (at & 3)));
    } else if (InRange(at, kFlashBase, m_model.flashSize)) {
      run = std::min<size_t>(out.size() - done, kFlashBase + m_model.flashSize - at);
      std::memcpy(out.data() + done, m_flash.data() + (at - kFlashBase), run);
    } else if (InRange(at, kSramBase, kSramSize)) {
      run = std::min<size_t>(out.size() - done, kSramTop - at);
      std::memcpy(out.data() + done, m_sram.get() + (at - kSramBase), run);
    } else if (at >= kPeripheralBase) {
      out[done] = static_cast<uint8_t>(ReadCpuOrHost(at, 1, StatusReader::Host));
    } else {
      out[done] = 0;
    }
    done += run;
    if (at + run < at) break;  // wrapped past the top of the address space
  }
}

void Chip::WriteBlock(uint32_t address, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    const uint32_t at = address + static_cast<uint32_t>(done);
    size_t run = 1;
    if (InRange(at, kFlashBase, m_model.flashSize)) {
      // Flash data goes to the controller's latch, not straight into m_flash.
      FlashWrite(at - kFlashBase, 1, data[done]);
    } else if (InRange(at, kSramBase, kSramSize)) {
      run = std::min<size_t>(data.size() - done, kSramTop - at);
      std::memcpy(m_sram.get() + (at - kSramBase), data.data() + done, run);
      m_cpu->Invalidate(at, static_cast<uint32_t>(at + run - 1));
    }
    // Anything else is read-only or unmapped for the monitor: dropped.
    done += run;
    if (at + run < at) break;
  }
}

uint32_t Chip::FlashRead(uint32_t offset, unsigned size) {
  uint32_t value = 0;
  for (unsigned i = 0; i < size && i < 4 && offset + i < m_flash.size(); ++i) {
    value |= static_cast<uint32_t>(m_flash[offset + i]) << (8 * i);
  }
  return value;
}

// Offset 0x40010 goes to controller 1 at 0x10 in its plane. The offset must lie inside the flash,
// since the index is not checked here; host writes test the range before calling.
void Chip::FlashWrite(uint32_t offset, unsigned size, uint32_t value) {
  m_controllers[offset / kPlaneSize]->WriteLatch(offset % kPlaneSize, size, value);
}

// The device budget runs on the virtual clock and is tested only here. Code that loops without
// reading a peripheral is ended by the wall-clock budget in ArmCpu instead.
uint32_t Chip::PeripheralRead(uint32_t address, unsigned size) {
  const uint32_t value = ReadCpuOrHost(address, size, StatusReader::Cpu);
  // A polling loop that never sees the flash get ready must not hold the monitor forever.
  if (m_running && m_clock.Now() - m_goStarted > m_goDeviceBudget) m_cpu->Stop();
  return value;
}

void Chip::PeripheralWrite(uint32_t address, unsigned size, uint32_t value) {
  const uint32_t wordAddress = address & ~3u;
  // Moves a narrow value to its place in the word and leaves the other bits 0. A byte 0xA5 written
  // to 0xFFFFFD03 thus carries the key but no reset bit and does nothing, while the word
  // 0xA5000001 resets.
  if (size < 4) value <<= 8 * (address & 3);
  if (wordAddress == kResetControlRegister) {
    if ((value >> 24) == kResetKey && (value & (kResetProcessor | kResetExternal)) != 0) Reset();
  } else if (FlashController* efc = ControllerAt(wordAddress)) {
    efc->WriteRegister(static_cast<FlashRegister>(wordAddress & 0xC), value);
  }
}

void Chip::CoreCycles(uint64_t cycles) {
  m_stats.coreCycles += cycles;
  // Kept exact over many small charges: the time of all cycles so far, less what was charged.
  const auto total =
      std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(m_stats.coreCycles) * 1e9 / kCoreClockHz));
  // One cycle is 20.83 ns, so three single-cycle charges add 20, 21 and 21 ns, 62 in total, where
  // rounding each alone would give 60. coreCycles and coreTime must therefore change together.
  m_clock.Charge(total - m_stats.coreTime);
  m_stats.coreTime = total;
}

uint32_t Chip::FlashAccessCycles(uint32_t offset, bool write) {
  const uint32_t waitStates =
      m_controllers[std::min<size_t>(offset / kPlaneSize, m_controllers.size() - 1)]->WaitStates();
  return waitStates + (write ? 1 : 0);
}

// The handler runs last, after the controllers are reset. When running code caused the reset, the
// core is still inside its register write at that point, as Stop only requests the end.
void Chip::Reset() {
  ++m_stats.resets;
  for (auto& efc : m_controllers) efc->Reset();
  // Code that resets the chip never returns to the monitor it was called from.
  if (m_running) m_cpu->Stop();
  if (m_resetHandler) m_resetHandler();
}

RunResult Chip::Go(uint32_t entry) {
  ++m_stats.goRuns;
  m_running = true;
  m_goStarted = m_clock.Now();
  m_clock.CoreStarts();
  // Stop has two causes that share one outcome; a changed reset count tells a reset from a spent
  // device budget.
  const uint64_t resetsBefore = m_stats.resets;
  RunResult result = m_cpu->Call(entry, m_goWallBudget);
  m_running = false;
  if (result.outcome == RunResult::Outcome::Stopped) {
    result.detail = m_stats.resets != resetsBefore ? "chip reset by the code" : "device time budget exhausted";
  }
  // Every outcome but Returned counts as a failure, including a return in Thumb state.
  if (!result.Returned()) ++m_stats.goFailures;
  return result;
}

}  // namespace castorel::sim
