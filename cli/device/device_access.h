#pragma once
// Read-only sessions with a boot monitor, for the commands that look at a device without
// changing it (info, read, verify, flash --backup): open and get in step, the chip ID checked
// against the chip map, word and block reads, close. Nothing is written to the device and no
// code is run on it: the client's write and Go operations are never called from here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/device/device_target.h"
#include "cli/device/monitor_trace.h"
#include "common/chip_map.h"
#include "monitor/samba_client.h"

namespace castorel::cli {

class DeviceAccess {
 public:
  // `trace` (optional) receives every monitor command and reply under the target's label,
  // `recording` (optional) every byte, the chip ID and the first failing result code.
  // `justAppeared`: the port came a moment ago (--wait, a station), so its open is tried again
  // while it settles.
  DeviceAccess(const DeviceTarget& target, std::shared_ptr<TraceLog> trace,
               std::shared_ptr<DeviceRecording> recording = nullptr, bool justAppeared = false);
  ~DeviceAccess();
  DeviceAccess(const DeviceAccess&) = delete;
  DeviceAccess& operator=(const DeviceAccess&) = delete;

  // Opens the port and gets in step; a result code (DeviceError::kNone when open).
  std::int32_t Open();
  // The system's reason when the port did not open.
  std::string OpenFailure() const;

  // The chip-ID register as getting in step read it.
  std::int32_t ReadChipId(std::uint32_t* value);
  // The monitor's version text; empty when it gave none that can be shown.
  std::int32_t ReadVersion(std::string* text);
  std::int32_t ReadWord(std::uint32_t address, std::uint32_t* value);

  // The first `count` bytes of flash. `progress` hears the bytes read so far after each piece;
  // `stop` is asked before each piece, and a stop ends the read with ProgrammingResult::kInterrupted.
  std::int32_t ReadFlash(std::size_t count, std::vector<std::uint8_t>& bytes,
                         const std::function<void(std::size_t done)>& progress, const std::function<bool()>& stop);

  // `code` back; a failing code found from what was read (a chip not accepted) also becomes
  // the recording's result, as every failing call's does.
  std::int32_t Note(std::int32_t code);

 private:
  std::int32_t ReadFlashPieces(std::size_t count, std::vector<std::uint8_t>& bytes,
                               const std::function<void(std::size_t done)>& progress,
                               const std::function<bool()>& stop);

  DeviceTarget m_target;
  std::shared_ptr<DeviceRecording> m_recording;
  std::unique_ptr<SambaClient> m_client;
  std::int32_t m_handle = 0;
  bool m_open = false;
};

// The accepted chip a raw chip ID names, or nullptr.
const chip::ChipModel* AcceptedChipOf(std::uint32_t chipId);

// The revision bits of a chip ID (4-0).
inline std::uint32_t ChipRevision(std::uint32_t chipId) { return chipId & 0x1F; }

// What the flash controllers' status registers tell.
struct FlashProtection {
  bool security = false;
  std::uint32_t gpnvm = 0;            // bit 0: brown-out detector enable, bit 1: brown-out reset enable
  std::vector<std::uint32_t> locked;  // lock regions, ascending
};

// Reads each controller's status register of `model` (clearing LOCKE and PROGE, as any read does).
std::int32_t ReadFlashProtection(DeviceAccess& device, const chip::ChipModel& model, FlashProtection* protection);

// Reads the chip ID and checks it; `model` is set for an accepted chip, else the result is
// ProgrammingResult::kChipNotAccepted with `chipId` still set.
std::int32_t IdentifyChip(DeviceAccess& device, std::uint32_t* chipId, const chip::ChipModel** model);

}  // namespace castorel::cli
