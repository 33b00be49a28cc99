#include "cli/stop_gate.h"

#include "samba/programming_errors.h"

namespace castorel::cli {

StopGate::StopGate(std::unique_ptr<BootLibrary> inner, std::function<bool()> stopRequested)
    : inner_(std::move(inner)), stopRequested_(std::move(stopRequested)) {}

bool StopGate::Refused(std::int32_t* errorCode) {
  if (!stopRequested_()) return false;
  if (errorCode != nullptr) *errorCode = ProgrammingResult::kInterrupted;
  return true;
}

HResult StopGate::Close(std::int32_t handle) { return inner_->Close(handle); }

// Open has no error code to carry the stop; the first call after it does.
HResult StopGate::Open(const char* deviceName, std::int32_t* handle) { return inner_->Open(deviceName, handle); }

HResult StopGate::WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* errorCode) {
  if (!blockPending_ && Refused(errorCode)) return kSOk;
  afterGo_ = false;
  return inner_->WriteWord(handle, value, address, errorCode);
}

HResult StopGate::WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                             std::int32_t* errorCode) {
  if (!blockPending_ && Refused(errorCode)) return kSOk;
  afterGo_ = false;
  blockPending_ = true;
  return inner_->WriteBlock(handle, address, bytes, count, errorCode);
}

HResult StopGate::ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* errorCode) {
  if (!afterGo_ && !blockPending_ && Refused(errorCode)) return kSOk;
  return inner_->ReadWord(handle, value, address, errorCode);
}

HResult StopGate::Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) {
  if (!blockPending_ && Refused(errorCode)) return kSOk;
  blockPending_ = false;
  afterGo_ = true;
  return inner_->Go(handle, address, errorCode);
}

HResult StopGate::Scan(char** names) { return inner_->Scan(names); }

}  // namespace castorel::cli
