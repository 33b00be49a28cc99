#pragma once
// What a flash run leaves behind: its line in the update history and the JSON result object.

#include <optional>
#include <string>
#include <vector>

#include "catalogue/device_type.h"
#include "cli/flash/device_run.h"
#include "cli/flash/flash_inputs.h"
#include "history/update_history.h"

namespace castorel::cli {

// Plain sentences: what happened and what to do. A success says the device restarted with the
// firmware only when it was seen back as `expected` (any model, when none is).
std::string Explanation(const DeviceOutcome& outcome, std::optional<DeviceType> expected = std::nullopt);

// The history record of one device's run; `imageSha256` is computed once for all devices.
UpdateRecord RecordOf(const DeviceOutcome& outcome, const FlashInputs& inputs, std::optional<DeviceType> model,
                      const std::string& imageSha256);

// Never fails the run: a history that cannot be written is reported on stderr only, and one
// whose file system does not answer holds the tool up for kHistoryLimit at most.
void RecordInHistory(const std::vector<UpdateRecord>& records);
void RecordInHistory(const UpdateRecord& record);
// For a second stop signal, which ends the tool at once: the records are handed to the helper,
// which adds them on its own if the file system is slow to answer.
void RecordWithoutWaiting(const std::vector<UpdateRecord>& records);

// {"format": 2, "devices": [...]}, one object a device, one port or many: the record's fields
// (RecordJson) plus "reset", "message" and "open_failure" (and "backup_error" for a device not
// run because its backup failed), as one line.
std::string ResultJson(const std::vector<DeviceOutcome>& outcomes, const std::vector<UpdateRecord>& records,
                       std::size_t imageBytes);

}  // namespace castorel::cli
