#pragma once
// A boot library that passes every call to the real client and keeps what the procedure does
// not report: why a port did not open, and, once the procedure's host hears that the reset was
// written, whether the chip really reset.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "samba/boot_library.h"

namespace castorel::cli {

// What became of the reset command, which the monitor never answers.
enum class ResetOutcome {
  kNotSent,     // the run ended before it
  kSendFailed,  // the write itself failed: it may or may not have reached the chip
  kSeen,        // the monitor went away, or came back with its registers at their reset values
  kNotSeen,     // the monitor still answers with the state the run left: the chip did not reset
};

// What the probe saw; owned by whoever starts the run, since the procedure destroys the boot
// library before it reports the end.
struct RunFindings {
  ResetOutcome reset = ResetOutcome::kNotSent;
  std::string openFailure;  // the system's reason when the port did not open
};

// The system's reason a handle's port did not open (the client's FailureReason).
using FailureReasonOf = std::function<std::string(std::int32_t handle)>;

class ResetProbe final : public BootLibrary {
 public:
  ResetProbe(std::unique_ptr<BootLibrary> inner, RunFindings& findings, FailureReasonOf failureReason = {});

  HResult Close(std::int32_t handle) override;
  HResult Open(const char* deviceName, std::int32_t* handle) override;
  HResult WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* errorCode) override;
  HResult WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                     std::int32_t* errorCode) override;
  HResult ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* errorCode) override;
  HResult Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) override;
  HResult Scan(char** names) override;

  // The handle Open gave, once it did.
  std::optional<std::int32_t> Handle() const { return m_handle; }

  // The procedure wrote the reset with this error code: one read tells whether it took.
  void ResetWritten(std::int32_t errorCode);

 private:
  // After a call: keeps the reason when the call says the port never opened.
  void NoteCode(std::int32_t handle, HResult hr, const std::int32_t* errorCode);
  ResetOutcome ProbeAfterReset();

  std::unique_ptr<BootLibrary> m_inner;
  RunFindings& m_findings;
  FailureReasonOf m_failureReason;
  std::optional<std::int32_t> m_handle;
};

}  // namespace castorel::cli
