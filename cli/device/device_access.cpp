/*
 * Wraps one SAM-BA connection so that the commands get a single result code from each operation,
 * and builds the chip checks on top of it. The constructor only prepares the client; Open must
 * succeed in getting a handle before anything is read. Each read separates a failed client call,
 * reported as kInternalFailure, from an error the device reported. Failures pass through Note,
 * which puts them in the recording when there is one.
 */
#include "cli/device/device_access.h"

#include <algorithm>

#include "cli/device/settling_open.h"
#include "common/result_codes.h"

namespace castorel::cli {

// m_recording takes its own reference before the parameter is moved into the traced environment,
// so Note can still use it. Tracing is applied last and so wraps the settling open as well.
DeviceAccess::DeviceAccess(const DeviceTarget& target, std::shared_ptr<TraceLog> trace,
                           std::shared_ptr<DeviceRecording> recording, bool justAppeared)
    : m_target(target), m_recording(recording) {
  SambaEnvironment environment = SambaEnvironment::Platform();
  if (justAppeared) environment = WithSettlingOpen(std::move(environment));
  environment = TracedEnvironment(std::move(environment), std::move(trace), target.label, std::move(recording));
  m_client = std::make_unique<SambaClient>(std::move(environment));
}

DeviceAccess::~DeviceAccess() {
  if (m_open) m_client->Close(m_handle);
}

// Hands the code back unchanged so that callers can record and return in one expression.
std::int32_t DeviceAccess::Note(std::int32_t code) {
  if (m_recording && code != DeviceError::kNone) m_recording->NoteResult(code);
  return code;
}

std::int32_t DeviceAccess::Open() {
  if (m_client->Open(m_target.openName.c_str(), &m_handle) != kSOk) return Note(ProgrammingResult::kInternalFailure);
  m_open = true;
  // Open reports nothing itself; the first call tells whether the port opened and got in step.
  std::uint32_t chipId = 0;
  // When this read fails, m_open stays true: OpenFailure can then ask the client for the reason,
  // and the destructor still closes the handle.
  return ReadChipId(&chipId);
}

std::string DeviceAccess::OpenFailure() const { return m_open ? m_client->FailureReason(m_handle) : std::string(); }

std::int32_t DeviceAccess::ReadChipId(std::uint32_t* value) {
  const std::int32_t result = ReadWord(chip::kChipIdRegister, value);
  // Only a successful read is recorded here; ReadWord has already noted a failure.
  if (m_recording && result == DeviceError::kNone) m_recording->ChipId(*value);
  return result;
}

std::int32_t DeviceAccess::ReadWord(std::uint32_t address, std::uint32_t* value) {
  std::int32_t error = DeviceError::kNone;
  if (m_client->ReadWord(m_handle, value, address, &error) != kSOk) return Note(ProgrammingResult::kInternalFailure);
  return Note(error);
}

std::int32_t DeviceAccess::ReadVersion(std::string* text) {
  std::int32_t error = DeviceError::kNone;
  if (m_client->ReadVersion(m_handle, text, &error) != kSOk) return Note(ProgrammingResult::kInternalFailure);
  return Note(error);
}

std::int32_t DeviceAccess::ReadFlash(std::size_t count, std::vector<std::uint8_t>& bytes,
                                     const std::function<void(std::size_t)>& progress,
                                     const std::function<bool()>& stop) {
  // Noting the result here records a failure or interruption once, whichever return ended the
  // loop.
  return Note(ReadFlashPieces(count, bytes, progress, stop));
}

std::int32_t DeviceAccess::ReadFlashPieces(std::size_t count, std::vector<std::uint8_t>& bytes,
                                           const std::function<void(std::size_t)>& progress,
                                           const std::function<bool()>& stop) {
  // Sized in full beforehand, so after an early return the buffer still has count bytes, with
  // zeros where no piece was read.
  bytes.assign(count, 0);
  for (std::size_t done = 0; done < count;) {
    // Asked before each piece, so a stop request never cuts a transfer short.
    if (stop && stop()) return ProgrammingResult::kInterrupted;
    const std::size_t piece = std::min(SambaClient::kReadPiece, count - done);
    std::int32_t error = DeviceError::kNone;
    if (m_client->ReadBlock(m_handle, static_cast<std::uint32_t>(chip::kFlashBaseAddress + done), bytes.data() + done,
                            static_cast<std::int32_t>(piece), &error) != kSOk) {
      return ProgrammingResult::kInternalFailure;
    }
    if (error != DeviceError::kNone) return error;
    done += piece;
    // Reports the running total, not the size of the piece; the last call therefore passes count.
    if (progress) progress(done);
  }
  return DeviceError::kNone;
}

const chip::ChipModel* AcceptedChipOf(std::uint32_t chipId) {
  return chip::FindAcceptedChip(chipId & chip::kChipIdMask);
}

// On a failed read the code is returned at once and protection holds only what the earlier
// controllers supplied.
std::int32_t ReadFlashProtection(DeviceAccess& device, const chip::ChipModel& model, FlashProtection* protection) {
  *protection = {};
  for (std::size_t controller = 0; controller < model.flashControllers; ++controller) {
    std::uint32_t status = 0;
    if (const std::int32_t e = device.ReadWord(chip::kFlashStatusRegisters[controller], &status)) return e;
    // The security and GPNVM bits are taken from the first controller alone, while lock bits are
    // gathered from each one.
    if (controller == 0) {
      protection->security = (status & chip::FlashStatus::kSecurity) != 0;
      protection->gpnvm = (status >> chip::FlashStatus::kGpnvmShift) & ((1u << chip::FlashStatus::kGpnvmBits) - 1);
    }
    for (std::uint32_t bit = 0; bit < chip::FlashStatus::kLockRegionsPerController; ++bit) {
      if ((status >> (chip::FlashStatus::kLocksShift + bit)) & 1u) {
        // Regions are numbered across controllers: bit 3 of the second controller becomes
        // kLockRegionsPerController + 3.
        protection->locked.push_back(
            static_cast<std::uint32_t>(controller) * chip::FlashStatus::kLockRegionsPerController + bit);
      }
    }
  }
  return DeviceError::kNone;
}

// On kChipNotAccepted chipId still holds the value read, so the caller can show it, while model is
// null.
std::int32_t IdentifyChip(DeviceAccess& device, std::uint32_t* chipId, const chip::ChipModel** model) {
  *model = nullptr;
  // Already noted inside ReadChipId, so it is passed on without a second Note.
  if (const std::int32_t e = device.ReadChipId(chipId)) return e;
  *model = AcceptedChipOf(*chipId);
  return *model ? DeviceError::kNone : device.Note(ProgrammingResult::kChipNotAccepted);
}

}  // namespace castorel::cli
