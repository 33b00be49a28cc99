#pragma once
// The AT91SAM7S as the host side sees it: the registers a run touches, the two chips it
// accepts, the internal SRAM and where the flash applet and its mailbox sit in it. Every
// host-side file takes these facts from here; the simulator keeps its own model of the chip,
// so that a wrong value here cannot pass unnoticed.

#include <array>
#include <cstddef>
#include <cstdint>

#include "applet/applet_mailbox.h"

namespace castorel::chip {

// Debug unit chip ID register.
inline constexpr std::uint32_t kChipIdRegister = CHIP_ID_REGISTER;
// Drops the revision (bits 4-0) and the SRAM size (bits 19-16): one value per flash size.
inline constexpr std::uint32_t kChipIdMask = CHIP_ID_FAMILY_MASK;

// Flash mode registers of the embedded flash controllers 0 and 1, and the value a run writes:
// FMCN 72 cycles (1.5 us at 48 MHz for page writes), one wait state, no interrupts.
inline constexpr std::array<std::uint32_t, 2> kFlashModeRegisters = {EFC0_BASE, EFC0_BASE + EFC_STRIDE};
inline constexpr std::uint32_t kFlashModeValue = 0x00480100;

// Reset controller: key 0xA5; processor, peripheral and external reset.
inline constexpr std::uint32_t kResetControl = 0xFFFFFD00;
inline constexpr std::uint32_t kResetEverything = 0xA500000D;

inline constexpr std::uint32_t kFlashPageBytes = FLASH_PAGE_SIZE;
inline constexpr std::uint32_t kFlashBaseAddress = FLASH_BASE;
inline constexpr std::uint32_t kLockRegionBytes = FLASH_LOCK_REGION_SIZE;

// Flash status registers of controllers 0 and 1. Reading one clears its LOCKE and PROGE flags;
// a GPNVM change shows only after a reset. Security and GPNVM appear in controller 0's only;
// each controller's lock bits are those of its own 16 regions (controller 1: regions 16-31).
inline constexpr std::array<std::uint32_t, 2> kFlashStatusRegisters = {0xFFFFFF68, 0xFFFFFF78};
namespace FlashStatus {
inline constexpr std::uint32_t kSecurity = 1u << 4;
inline constexpr std::uint32_t kGpnvmShift = 8;
inline constexpr std::uint32_t kGpnvmBits = 2;  // 0: brown-out detector enable, 1: brown-out reset enable
inline constexpr std::uint32_t kLocksShift = 16;
inline constexpr std::uint32_t kLockRegionsPerController = 16;
}  // namespace FlashStatus

struct ChipModel {
  const char* name;
  std::uint32_t maskedId;
  std::int32_t flashBytes;
  std::size_t flashControllers;
  std::uint32_t lockRegions;
};

inline constexpr std::array<ChipModel, 2> kAcceptedChips = {{
    {"AT91SAM7S256", CHIP_ID_SAM7S256, 0x40000, 1, 16},
    {"AT91SAM7S512", CHIP_ID_SAM7S512, 0x80000, 2, 32},
}};

// The flash of the larger accepted chip: no image longer than this can be written anywhere.
inline constexpr std::int32_t kLargestFlashBytes = 0x80000;
static_assert(kAcceptedChips[0].flashBytes <= kLargestFlashBytes && kAcceptedChips[1].flashBytes == kLargestFlashBytes);

// The accepted chip whose masked ID this is, or nullptr.
constexpr const ChipModel* FindAcceptedChip(std::uint32_t maskedId) {
  for (const ChipModel& model : kAcceptedChips) {
    if (model.maskedId == maskedId) return &model;
  }
  return nullptr;
}

// Internal SRAM, the same on both chips.
inline constexpr std::uint32_t kSramBeginAddress = SRAM_BASE;
inline constexpr std::uint32_t kSramEndAddress = SRAM_TOP;

// The applet loads and starts at its first word; its mailbox is the five words after it.
inline constexpr std::uint32_t kAppletLoadAddress = APPLET_LOAD_ADDRESS;
inline constexpr std::uint32_t kMailboxCommand = APPLET_MAILBOX_COMMAND;
inline constexpr std::uint32_t kMailboxStatus = APPLET_MAILBOX_STATUS;
inline constexpr std::uint32_t kMailboxArg0 = APPLET_MAILBOX_ARG0;
inline constexpr std::uint32_t kMailboxArg1 = APPLET_MAILBOX_ARG1;
inline constexpr std::uint32_t kMailboxArg2 = APPLET_MAILBOX_ARG2;
inline constexpr std::uint32_t kMailboxOffset = kMailboxCommand - kAppletLoadAddress;
inline constexpr std::uint32_t kMailboxBytes = kMailboxArg2 + 4 - kMailboxCommand;

// An applet file may fill everything from its load address to the end of SRAM.
inline constexpr std::uint32_t kAppletMaxBytes = kSramEndAddress - kAppletLoadAddress;

namespace AppletCommand {
inline constexpr std::uint32_t kInitialise = APPLET_COMMAND_INITIALISE;
inline constexpr std::uint32_t kWriteBuffer = APPLET_COMMAND_WRITE;
inline constexpr std::uint32_t kUnlockRegion = APPLET_COMMAND_UNLOCK;
inline constexpr std::uint32_t kChecksum = APPLET_COMMAND_CHECKSUM;
inline constexpr std::uint32_t kPageChecksums = APPLET_COMMAND_PAGE_CHECKSUMS;
}  // namespace AppletCommand

}  // namespace castorel::chip
