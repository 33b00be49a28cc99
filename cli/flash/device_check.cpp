#include "cli/flash/device_check.h"

#include <algorithm>
#include <array>

#include "common/chip_map.h"
#include "common/crc32.h"
#include "common/result_codes.h"
#include "samba/com_error.h"
#include "samba/programming_errors.h"

namespace castorel::cli {
namespace {

constexpr std::uint32_t kPage = chip::kFlashPageBytes;

std::uint32_t PagesOf(std::size_t bytes) { return static_cast<std::uint32_t>((bytes + kPage - 1) / kPage); }

}  // namespace

const char* DeviceCheckText(DeviceCheck::State state) {
  switch (state) {
    case DeviceCheck::State::kNotDone: return "not done";
    case DeviceCheck::State::kMatched: return "matched";
    case DeviceCheck::State::kDiffers: return "differs";
  }
  return "?";
}

std::vector<std::uint32_t> ImagePageChecksums(std::span<const std::uint8_t> image) {
  std::vector<std::uint32_t> sums;
  sums.reserve(PagesOf(image.size()));
  for (std::size_t at = 0; at < image.size(); at += kPage) {
    std::array<std::uint8_t, kPage> page;
    page.fill(0xFF);
    const std::size_t length = std::min<std::size_t>(kPage, image.size() - at);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), length, page.begin());
    sums.push_back(Crc32(page));
  }
  return sums;
}

FlashChecker::FlashChecker(SambaClient& client, std::int32_t handle, std::span<const std::uint8_t> image,
                           DeviceCheck& record)
    : m_client(client), m_handle(handle), m_image(image), m_record(record) {
  m_record.imageCrc32 = Crc32(image);
}

void FlashChecker::Check(HResult hr, std::int32_t code) {
  if (Failed(hr)) throw ComError(hr);
  if (code != 0) throw ProgrammingFailure(code, ShortResultText(code));
}

void FlashChecker::WriteWord(std::uint32_t value, std::uint32_t address) {
  std::int32_t code = 0;
  Check(m_client.WriteWord(m_handle, value, address, &code), code);
}

std::uint32_t FlashChecker::ReadWord(std::uint32_t address) {
  std::int32_t code = 0;
  std::uint32_t value = 0;
  Check(m_client.ReadWord(m_handle, &value, address, &code), code);
  return value;
}

void FlashChecker::RunApplet(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1, std::uint32_t arg2) {
  WriteWord(command, chip::kMailboxCommand);
  WriteWord(arg0, chip::kMailboxArg0);
  WriteWord(arg1, chip::kMailboxArg1);
  WriteWord(arg2, chip::kMailboxArg2);
  std::int32_t code = 0;
  Check(m_client.Go(m_handle, chip::kAppletLoadAddress, &code), code);
  const std::uint32_t status = ReadWord(chip::kMailboxStatus);
  if (status != 0) throw ProgrammingFailure(static_cast<std::int32_t>(status), ShortResultText(status));
}

void FlashChecker::ReadPageChecksums(std::uint32_t bufferAddress, std::uint32_t bufferBytes) {
  const std::vector<std::uint32_t> expected = ImagePageChecksums(m_image);
  const auto pages = static_cast<std::uint32_t>(expected.size());
  const std::uint32_t perList = std::max<std::uint32_t>(bufferBytes / 4, 1);
  std::vector<bool> differs(pages, true);
  for (std::uint32_t first = 0; first < pages; first += perList) {
    const std::uint32_t count = std::min(perList, pages - first);
    RunApplet(chip::AppletCommand::kPageChecksums, first * kPage, count * kPage, bufferAddress);
    if (ReadWord(chip::kMailboxArg0) != count) {
      throw ProgrammingFailure(ProgrammingResult::kInternalFailure, "page checksum list of another length");
    }
    std::vector<std::uint8_t> list(count * 4);
    std::int32_t code = 0;
    Check(m_client.ReadBlock(m_handle, bufferAddress, list.data(), static_cast<std::int32_t>(list.size()), &code),
          code);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t sum =
          static_cast<std::uint32_t>(list[4 * i]) | static_cast<std::uint32_t>(list[4 * i + 1]) << 8 |
          static_cast<std::uint32_t>(list[4 * i + 2]) << 16 | static_cast<std::uint32_t>(list[4 * i + 3]) << 24;
      differs[first + i] = sum != expected[first + i];
    }
  }
  m_pageDiffers = std::move(differs);
}

bool FlashChecker::ChunkWanted(std::uint32_t offset, std::uint32_t count) {
  bool wanted = m_pageDiffers.empty();
  for (std::uint32_t page = offset / kPage; !wanted && count != 0 && page <= (offset + count - 1) / kPage; ++page) {
    wanted = page >= m_pageDiffers.size() || m_pageDiffers[page];
  }
  ++(wanted ? m_record.chunksSent : m_record.chunksSkipped);
  return wanted;
}

std::int32_t FlashChecker::CheckWritten() {
  // Nothing sent: the page checksums just taken showed every page equal to the image's.
  if (m_record.chunksSent == 0 && !m_pageDiffers.empty()) {
    m_record.state = DeviceCheck::State::kMatched;
    return ProgrammingResult::kSuccess;
  }
  RunApplet(chip::AppletCommand::kChecksum, 0, static_cast<std::uint32_t>(m_image.size()), 0);
  m_record.deviceCrc32 = ReadWord(chip::kMailboxArg0);
  const bool same = *m_record.deviceCrc32 == m_record.imageCrc32;
  m_record.state = same ? DeviceCheck::State::kMatched : DeviceCheck::State::kDiffers;
  return same ? ProgrammingResult::kSuccess : ProgrammingResult::kDeviceDiffers;
}

}  // namespace castorel::cli
