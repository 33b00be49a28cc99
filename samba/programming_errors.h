#pragma once
// Result codes of a run beyond the fixed table, and the failure a host or platform raises to end
// a run with one of them. They sit in 0xF1xx, clear of the fixed codes and the device's own.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace castorel {

namespace ProgrammingResult {
// The applet reported a buffer of no bytes, or one outside SRAM or over the applet itself.
constexpr std::int32_t kAppletBufferInvalid = 0xF101;
// The applet reported success but wrote no byte of the chunk; repeating would never finish.
constexpr std::int32_t kAppletWroteNothing = 0xF102;
// The applet reported more bytes written than the chunk held.
constexpr std::int32_t kAppletWroteTooMuch = 0xF103;
// Memory for the run (the applet bytes, a text) could not be had.
constexpr std::int32_t kOutOfMemory = 0xF104;
// The device name could not be converted to the boot library's narrow text.
constexpr std::int32_t kDeviceNameUnconvertible = 0xF105;
// Any other failure of the host or the platform.
constexpr std::int32_t kInternalFailure = 0xF106;
// The run was asked to stop (a signal to the command-line tool) and stopped between two calls,
// before the reset: the flash may be partly written, the chip is still in its boot monitor.
constexpr std::int32_t kInterrupted = 0xF108;
}  // namespace ProgrammingResult

// Ends a run with a result code: thrown by a host or platform that cannot answer (a device name
// that does not convert, for instance). The run still closes the device and reports once.
class ProgrammingFailure : public std::runtime_error {
 public:
  ProgrammingFailure(std::int32_t result, const std::string& what)
      : std::runtime_error(what), result_(result) {}
  std::int32_t result() const noexcept { return result_; }

 private:
  std::int32_t result_;
};

}  // namespace castorel
