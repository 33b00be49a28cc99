#pragma once
// What the read-only commands share in their output: a failed device's lines for stderr, its
// JSON fields, and a progress line for long reads.

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/output/json_output.h"

namespace castorel::cli {

// "castorel info: /dev/ttyACM0: the device did not answer in time (0xE001)" and the code's
// explanation on the next line; the system's reason when the port did not open.
std::string DeviceFailureText(const std::string& command, const std::string& label, std::int32_t code,
                              const std::string& openFailure);

// "result", "result_name", "message" (and "open_failure") of a failed device.
void PutDeviceFailure(Json& device, std::int32_t code, const std::string& openFailure);

// "AT91SAM7S512", or "not an AT91SAM7S256/512" for any other chip ID.
std::string ChipNameOf(std::uint32_t chipId);

// A line on stderr that counts the bytes of a read, redrawn in place; nothing at all when
// stderr is no terminal that takes it, or when `enabled` is false.
class ReadProgress {
 public:
  ReadProgress(bool enabled, std::string label, std::size_t total);
  ~ReadProgress();  // clears the line
  ReadProgress(const ReadProgress&) = delete;
  ReadProgress& operator=(const ReadProgress&) = delete;
  void Update(std::size_t done);

 private:
  bool m_enabled;
  std::string m_label;
  std::size_t m_total;
};

}  // namespace castorel::cli
