#pragma once
// The device's own account of its flash, from the applet's checksum commands: before a write,
// which chunks it already holds; after it, whether it holds the image. The bytes are summed on
// the chip, so the check costs a few tenths of a second instead of reading the flash back.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "monitor/samba_client.h"

namespace castorel::cli {

// What the run's record says of the check.
struct DeviceCheck {
  enum class State { kNotDone, kMatched, kDiffers };
  State state = State::kNotDone;
  std::uint32_t imageCrc32 = 0;
  std::optional<std::uint32_t> deviceCrc32;  // the device's for the image's range, when it was asked
  std::uint32_t chunksSkipped = 0;           // chunks the device held already
  std::uint32_t chunksSent = 0;
};

// "matched", "differs", "not done".
const char* DeviceCheckText(DeviceCheck::State state);

// Checksums of one image on one open device. A failed call throws: a failing HRESULT as the
// procedure's COM error, a device error code or an applet status as a ProgrammingFailure.
class FlashChecker {
 public:
  FlashChecker(SambaClient& client, std::int32_t handle, std::span<const std::uint8_t> image, DeviceCheck& record);

  // Asks for the checksum of every page the image touches, the list in the applet's buffer.
  void ReadPageChecksums(std::uint32_t bufferAddress, std::uint32_t bufferBytes);
  // Whether a chunk holds a page the device does not (every chunk when nothing was read).
  bool ChunkWanted(std::uint32_t offset, std::uint32_t count);
  // The end check: the result code for the record's state (0 when the device holds the image).
  std::int32_t CheckWritten();

 private:
  void WriteWord(std::uint32_t value, std::uint32_t address);
  std::uint32_t ReadWord(std::uint32_t address);
  // Runs the applet on the command and arguments and stops on a status other than 0.
  void RunApplet(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1, std::uint32_t arg2);
  static void Check(HResult hr, std::int32_t code);

  SambaClient& m_client;
  std::int32_t m_handle;
  std::span<const std::uint8_t> m_image;
  DeviceCheck& m_record;
  std::vector<bool> m_pageDiffers;  // by page; empty until the device was asked
};

// CRC-32 of each 256-byte page of the image, its last page padded with erased bytes (0xFF) as
// the applet writes it.
std::vector<std::uint32_t> ImagePageChecksums(std::span<const std::uint8_t> image);

}  // namespace castorel::cli
