/*
 * Passes calls on to the wrapped library, first asking about a stop where a call may be refused.
 * Two flags carry state between calls: WriteBlock raises m_blockPending, Go swaps it for
 * m_afterGo, and the next write let through drops m_afterGo. A refused call never reaches the
 * wrapped library and leaves both flags as they were.
 */
#include "cli/stop_gate.h"

#include "samba/programming_errors.h"

namespace castorel::cli {

StopGate::StopGate(std::unique_ptr<BootLibrary> inner, std::function<bool()> stopRequested)
    : m_inner(std::move(inner)), m_stopRequested(std::move(stopRequested)) {}

bool StopGate::Refused(std::int32_t* errorCode) {
  if (!m_stopRequested()) return false;
  // The code alone tells of the refusal, since the callers return kSOk.
  if (errorCode != nullptr) *errorCode = ProgrammingResult::kInterrupted;
  return true;
}

// Not gated, so the port can still be closed after a stop.
HResult StopGate::Close(std::int32_t handle) { return m_inner->Close(handle); }

// Open has no error code to carry the stop; the first call after it does.
HResult StopGate::Open(const char* deviceName, std::int32_t* handle) { return m_inner->Open(deviceName, handle); }

HResult StopGate::WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* errorCode) {
  if (!m_blockPending && Refused(errorCode)) return kSOk;
  m_afterGo = false;
  return m_inner->WriteWord(handle, value, address, errorCode);
}

HResult StopGate::WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                             std::int32_t* errorCode) {
  if (!m_blockPending && Refused(errorCode)) return kSOk;
  m_afterGo = false;
  m_blockPending = true;
  return m_inner->WriteBlock(handle, address, bytes, count, errorCode);
}

HResult StopGate::ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* errorCode) {
  // If a stop comes just after WriteBlock, the Go and the reads behind it still pass; the next
  // write is refused.
  if (!m_afterGo && !m_blockPending && Refused(errorCode)) return kSOk;
  return m_inner->ReadWord(handle, value, address, errorCode);
}

HResult StopGate::Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) {
  if (!m_blockPending && Refused(errorCode)) return kSOk;
  m_blockPending = false;
  m_afterGo = true;
  return m_inner->Go(handle, address, errorCode);
}

HResult StopGate::Scan(char** names) { return m_inner->Scan(names); }

}  // namespace castorel::cli
