/*
 * Puts a wrapper around each serial port the client opens, so that its traffic reaches the trace
 * on stderr, the session recording, or both. TracedEnvironment replaces the environment's open
 * function; the new one calls the old, reports the outcome and returns a TracingPort, which passes
 * each read and write to the real port first and reports it afterwards. Results go back to the
 * client unchanged. The log and the recording are held by shared pointers, so they last as long as
 * any port that uses them.
 */
#include "cli/device/monitor_trace.h"

#include <cstdio>

namespace castorel::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Monitor commands are text; S data and replies are binary. Long binary runs are summarised,
// since an 8 KB upload on one line helps nobody.
std::string Show(std::span<const std::uint8_t> bytes) {
  // Decided by the bytes alone: a single control character such as a carriage return turns the
  // whole run to hex, and a binary reply that happens to be printable is shown quoted.
  bool text = !bytes.empty();
  for (const std::uint8_t b : bytes) {
    if (b < 0x20 || b > 0x7E) text = false;
  }
  if (text) {
    std::string quoted = "\"";
    quoted.append(bytes.begin(), bytes.end());
    return quoted + '"';
  }
  // A run of 20 bytes shows 16 hex pairs, then " ..." and "(20 bytes)", so the true length is
  // still told.
  constexpr std::size_t kShown = 16;
  std::string out;
  char hex[4];
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    if (i) out += ' ';
    out += hex;
  }
  if (bytes.size() > kShown) out += " ...";
  return out + " (" + std::to_string(bytes.size()) + " bytes)";
}

const char* StatusText(PortStatus status) {
  switch (status) {
    case PortStatus::kOk: return "ok";
    case PortStatus::kTimeout: return "timeout";
    case PortStatus::kLost: return "port lost";
  }
  return "?";
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class TracingPort final : public SerialPort {
 public:
  TracingPort(std::unique_ptr<SerialPort> inner, std::shared_ptr<TraceLog> log, std::string device,
              std::shared_ptr<DeviceRecording> recording)
      : m_inner(std::move(inner)),
        m_log(std::move(log)),
        m_device(std::move(device)),
        m_recording(std::move(recording)) {}
  ~TracingPort() override {
    // The body runs before the members are destroyed, so "close" is recorded while the inner port
    // still exists and the recording is still held.
    if (m_recording) m_recording->Writer().Event("close");
  }

  PortStatus Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override {
    const Clock::time_point start = Clock::now();
    // The clock starts just before the call, so the time shown includes the wait inside the port.
    const PortStatus status = m_inner->Write(bytes, timeout);
    if (m_recording) {
      // A write that timed out may have sent part of its bytes: the recording keeps them all
      // and says so.
      m_recording->Writer().Piece(recording::Direction::kToDevice, bytes);
      if (status != PortStatus::kOk) m_recording->Writer().Event(std::string("write ") + StatusText(status));
    }
    if (!m_log) return status;
    char took[48];
    std::snprintf(took, sizeof took, " [%s, %.1f ms]", StatusText(status), MillisecondsSince(start));
    m_log->Line(m_device, "> " + Show(bytes) + took);
    return status;
  }

  PortRead Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
    const Clock::time_point start = Clock::now();
    const PortRead read = m_inner->Read(buffer, timeout);
    if (m_recording) {
      // Only the first read.count bytes are data from this read; the rest of the buffer may hold
      // anything. They are recorded whatever the status, since a read that timed out can still
      // have brought some.
      m_recording->Writer().Piece(recording::Direction::kToHost, buffer.first(read.count));
      // A timeout gets no event here, unlike in Write, where any status but kOk is recorded.
      if (read.status == PortStatus::kLost) m_recording->Writer().Event("read port lost");
    }
    if (!m_log) return read;
    // Zero-timeout polls that find nothing are the client draining; they are noise.
    if (read.count == 0 && timeout.count() == 0 && read.status != PortStatus::kLost) return read;
    char took[48];
    std::snprintf(took, sizeof took, " [%s, %.1f ms]", StatusText(read.status), MillisecondsSince(start));
    m_log->Line(m_device, "< " + (read.count ? Show(buffer.first(read.count)) : std::string("nothing")) + took);
    return read;
  }

 private:
  std::unique_ptr<SerialPort> m_inner;
  std::shared_ptr<TraceLog> m_log;
  std::string m_device;
  std::shared_ptr<DeviceRecording> m_recording;
};

}  // namespace

TraceLog::TraceLog() : m_start(Clock::now()) {}

void TraceLog::Line(const std::string& device, const std::string& text) {
  // The time is taken under the same lock as the printing, so the stamps never run backwards from
  // one line to the next.
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Seconds since the log was made, to the millisecond, one scale for all devices.
  std::fprintf(stderr, "%10.3f %s %s\n", MillisecondsSince(m_start) / 1000.0, device.c_str(), text.c_str());
}

SambaEnvironment TracedEnvironment(SambaEnvironment environment, std::shared_ptr<TraceLog> log, std::string device,
                                   std::shared_ptr<DeviceRecording> recording) {
  if (!log && !recording) return environment;
  // The original function is moved out before its place is taken, because the new one has to call
  // it.
  auto open = std::move(environment.openPort);
  environment.openPort = [open = std::move(open), log = std::move(log), device = std::move(device),
                          recording = std::move(recording)](const std::string& path,
                                                            PortOpenFailure* failure) -> std::unique_ptr<SerialPort> {
    PortOpenFailure own;
    // The caller may pass no failure object, but the reason is needed for the log and the
    // recording, so a local one takes its place.
    if (failure == nullptr) failure = &own;
    std::unique_ptr<SerialPort> port = open(path, failure);
    if (!port && log) log->Line(device, "open failed: " + failure->reason);
    if (recording) recording->Writer().Event(port ? "open" : "open failed", port ? path : failure->reason);
    if (!port) return port;
    // The log, name and recording are copied rather than moved, so the function can be called
    // again, and each port it opens gets its own wrapper.
    return std::make_unique<TracingPort>(std::move(port), log, device, recording);
  };
  return environment;
}

}  // namespace castorel::cli
