#pragma once
// What a flash run leaves behind: the explanation of its result, its line in the update
// history and the JSON result object.

#include <optional>
#include <string>
#include <vector>

#include "catalogue/device_type.h"
#include "cli/device_run.h"
#include "cli/flash_inputs.h"

namespace castorel::cli {

std::string StartTimeText();

// Plain sentences: what happened and what to do.
std::string Explanation(const DeviceOutcome& outcome);

// Never fails the run: a history that cannot be written is reported on stderr only.
void RecordInHistory(const DeviceOutcome& outcome, const FlashInputs& inputs, std::optional<DeviceType> model);

// One device (`single`): the record's fields plus "message"; otherwise {"devices": [...]}.
std::string ResultJson(const std::vector<DeviceOutcome>& outcomes, const FlashInputs& inputs,
                       std::optional<DeviceType> model, bool single);

}  // namespace castorel::cli
