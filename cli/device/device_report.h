#pragma once
// What the read-only commands share in their output: a failed device's lines for stderr, the
// fields every device object of their JSON begins with, and the progress of long reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/device/device_target.h"
#include "cli/output/json_output.h"
#include "cli/output/output_options.h"
#include "cli/output/progress_mode.h"
#include "common/hresult.h"

namespace castorel::cli {

// The explanation and advice for a device's result code. Another program reading the port takes
// the device's answers, so the device seems silent or out of step: after such a code, and when
// the port is busy, the programs the system shows holding the port are named instead of the
// table's advice; where it cannot show them all, that another program may be using the port.
std::string ExplainDeviceResult(std::int32_t code, HResult lastHr, const DeviceTarget& target);

// For stderr: "castorel info: /dev/ttyACM0: the device did not answer in time (0xE001)", the
// system's reason when the port did not open, and the code's explanation and advice on the
// next line; a chip the map does not know is named by its raw ID. Wrapped to `columns` (0: a
// paragraph a line).
std::string DeviceFailureText(const std::string& command, const DeviceTarget& target, std::int32_t code,
                              const std::string& openFailure, std::optional<std::uint32_t> chipId, std::size_t columns);

// {"port", "result", "result_name", "chip_id", "chip"}: the chip ID null when it was not read,
// the chip's name null unless it is an accepted chip. A failed device gets "explanation" and
// "open_failure" (null unless the port did not open) besides.
Json DeviceJson(const DeviceTarget& target, std::int32_t code, std::optional<std::uint32_t> chipId,
                const std::string& openFailure = {});

// How a read shows its progress on stderr: redrawn in place on a terminal that moves the cursor
// (not beside --verbose's trace, which it would overwrite); a line every tenth on any other
// terminal; nothing when stderr is no terminal, or with --quiet.
ProgressMode ReadProgressMode(const OutputOptions& output);

class ReadProgress {
 public:
  ReadProgress(ProgressMode mode, std::string label, std::size_t total);
  ~ReadProgress();  // clears the live line
  ReadProgress(const ReadProgress&) = delete;
  ReadProgress& operator=(const ReadProgress&) = delete;
  void Update(std::size_t done);

 private:
  ProgressMode m_mode;
  std::string m_label;
  std::size_t m_total;
  int m_lastTenth = -1;
  bool m_drawn = false;
};

}  // namespace castorel::cli
