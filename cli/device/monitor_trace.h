#pragma once
// --verbose: every monitor command and reply on stderr with its time, and --record: every byte
// into a session recording, by wrapping the serial port the client opens. The client itself
// stays as it is.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "cli/device/session_record.h"
#include "monitor/samba_client.h"

namespace castorel::cli {

// One stderr writer shared by every device's trace, so lines from parallel runs never mix.
class TraceLog {
 public:
  TraceLog();
  void Line(const std::string& device, const std::string& text);

 private:
  std::mutex m_mutex;
  std::chrono::steady_clock::time_point m_start;
};

// `environment` with its ports wrapped so their traffic goes to `log` (when set) under `device`'s
// name and into `recording` (when set). Without either, `environment` as it is.
SambaEnvironment TracedEnvironment(SambaEnvironment environment, std::shared_ptr<TraceLog> log, std::string device,
                                   std::shared_ptr<DeviceRecording> recording = nullptr);

}  // namespace castorel::cli
