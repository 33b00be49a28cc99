#pragma once
// The words after a run about the device's restart: what came back, or what to do when nothing
// did.

#include <optional>
#include <string>

#include "catalogue/device_type.h"
#include "cli/flash/device_run.h"

namespace castorel::cli {

// True when the device came back as `expected` (as either model when that is not known).
bool RestartedAsExpected(const DeviceOutcome& outcome, std::optional<DeviceType> expected);

// A restart that was looked for and did not show as `expected`: a person should hear of it.
bool RestartWentWrong(const DeviceOutcome& outcome, std::optional<DeviceType> expected);

// "Restarted as VI640 after 2.4 s.", the other model's warning, or that nothing came back within
// the limit with what to do; empty when nothing was checked, or when the closing sentence
// already says the device did not reset.
std::string RestartSentence(const DeviceOutcome& outcome, std::optional<DeviceType> expected);

}  // namespace castorel::cli
