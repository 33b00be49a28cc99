#include "cli/flash/reset_probe.h"

#include "common/chip_map.h"
#include "common/result_codes.h"

namespace castorel::cli {
namespace {

// The first controller's flash mode register: the run writes it, and a reset clears it.
constexpr std::uint32_t kFlashModeRegister = chip::kFlashModeRegisters[0];

}  // namespace

ResetProbe::ResetProbe(std::unique_ptr<BootLibrary> inner, RunFindings& findings, FailureReasonOf failureReason)
    : m_inner(std::move(inner)), m_findings(findings), m_failureReason(std::move(failureReason)) {}

void ResetProbe::NoteCode(std::int32_t handle, HResult hr, const std::int32_t* errorCode) {
  if (Failed(hr) || errorCode == nullptr || !m_failureReason || !m_findings.openFailure.empty()) return;
  if (*errorCode == DeviceError::kOpenFailed || *errorCode == DeviceError::kPortBusy) {
    m_findings.openFailure = m_failureReason(handle);
  }
}

HResult ResetProbe::Close(std::int32_t handle) { return m_inner->Close(handle); }

HResult ResetProbe::Open(const char* deviceName, std::int32_t* handle) {
  const HResult hr = m_inner->Open(deviceName, handle);
  if (!Failed(hr) && handle != nullptr) m_handle = *handle;
  return hr;
}

HResult ResetProbe::WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address,
                              std::int32_t* errorCode) {
  const HResult hr = m_inner->WriteWord(handle, value, address, errorCode);
  NoteCode(handle, hr, errorCode);
  return hr;
}

HResult ResetProbe::WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes,
                               std::int32_t count, std::int32_t* errorCode) {
  const HResult hr = m_inner->WriteBlock(handle, address, bytes, count, errorCode);
  NoteCode(handle, hr, errorCode);
  return hr;
}

HResult ResetProbe::ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address,
                             std::int32_t* errorCode) {
  const HResult hr = m_inner->ReadWord(handle, value, address, errorCode);
  NoteCode(handle, hr, errorCode);
  return hr;
}

HResult ResetProbe::Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) {
  const HResult hr = m_inner->Go(handle, address, errorCode);
  NoteCode(handle, hr, errorCode);
  return hr;
}

HResult ResetProbe::Scan(char** names) { return m_inner->Scan(names); }

void ResetProbe::ResetWritten(std::int32_t errorCode) {
  m_findings.reset = errorCode == 0 ? ProbeAfterReset() : ResetOutcome::kSendFailed;
}

// The reset write has no reply, so one word read tells what happened. A real chip drops off
// USB (no answer); a monitor that comes back at once has its flash mode register cleared. Only
// a monitor still holding the value every run writes there has not reset.
ResetOutcome ResetProbe::ProbeAfterReset() {
  if (!m_handle) return ResetOutcome::kSeen;
  std::uint32_t value = 0;
  std::int32_t code = 0;
  const HResult hr = m_inner->ReadWord(*m_handle, &value, kFlashModeRegister, &code);
  if (Failed(hr) || code != 0) return ResetOutcome::kSeen;
  return value == chip::kFlashModeValue ? ResetOutcome::kNotSeen : ResetOutcome::kSeen;
}

}  // namespace castorel::cli
