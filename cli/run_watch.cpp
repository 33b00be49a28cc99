#include "cli/run_watch.h"

#include "common/chip_map.h"
#include "common/result_codes.h"

namespace castorel::cli {
namespace {

// The first controller's flash mode register: the run writes it, and a reset clears it.
constexpr std::uint32_t kFlashModeRegister = chip::kFlashModeRegisters[0];

}  // namespace

RunWatch::RunWatch(std::unique_ptr<BootLibrary> inner, RunFindings& findings, FailureReasonOf failureReason)
    : inner_(std::move(inner)), findings_(findings), failureReason_(std::move(failureReason)) {}

void RunWatch::NoteCode(std::int32_t handle, HResult hr, const std::int32_t* errorCode) {
  if (Failed(hr) || errorCode == nullptr || !failureReason_ || !findings_.openFailure.empty()) return;
  if (*errorCode == DeviceError::kOpenFailed || *errorCode == DeviceError::kPortBusy) {
    findings_.openFailure = failureReason_(handle);
  }
}

HResult RunWatch::Close(std::int32_t handle) { return inner_->Close(handle); }

HResult RunWatch::Open(const char* deviceName, std::int32_t* handle) { return inner_->Open(deviceName, handle); }

HResult RunWatch::WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* errorCode) {
  const HResult hr = inner_->WriteWord(handle, value, address, errorCode);
  NoteCode(handle, hr, errorCode);
  const bool done = !Failed(hr) && errorCode != nullptr && *errorCode == 0;
  if (address == kFlashModeRegister && done) flashModeWritten_ = value;
  if (address == chip::kResetControl) findings_.reset = done ? ProbeAfterReset(handle) : ResetOutcome::kSendFailed;
  return hr;
}

HResult RunWatch::WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                             std::int32_t* errorCode) {
  const HResult hr = inner_->WriteBlock(handle, address, bytes, count, errorCode);
  NoteCode(handle, hr, errorCode);
  return hr;
}

HResult RunWatch::ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* errorCode) {
  const HResult hr = inner_->ReadWord(handle, value, address, errorCode);
  NoteCode(handle, hr, errorCode);
  return hr;
}

HResult RunWatch::Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) {
  const HResult hr = inner_->Go(handle, address, errorCode);
  NoteCode(handle, hr, errorCode);
  return hr;
}

HResult RunWatch::Scan(char** names) { return inner_->Scan(names); }

// The reset write has no reply, so one word read tells what happened. A real chip drops off
// USB (no answer); a monitor that comes back at once has its flash mode register cleared. Only
// a monitor still holding the value this run wrote there has not reset.
ResetOutcome RunWatch::ProbeAfterReset(std::int32_t handle) {
  std::uint32_t value = 0;
  std::int32_t code = 0;
  const HResult hr = inner_->ReadWord(handle, &value, kFlashModeRegister, &code);
  if (Failed(hr) || code != 0) return ResetOutcome::kSeen;
  if (flashModeWritten_ && value == *flashModeWritten_ && value != 0) return ResetOutcome::kNotSeen;
  return ResetOutcome::kSeen;
}

}  // namespace castorel::cli
