#pragma once
// The devices of a flash plan, programmed at once.

#include <memory>
#include <vector>

#include "cli/device/session_record.h"
#include "cli/flash/device_run.h"
#include "cli/flash/flash_plan.h"

namespace castorel::cli {

// Each target runs in a thread of its own with its own client, so a failing device never stops
// the others; the progress board shows them as they go. The outcomes follow the targets' order.
// `recordings` (one per target, or empty) take each device's session and its result.
std::vector<DeviceOutcome> RunFlashPlan(const FlashPlan& plan,
                                        const std::vector<std::shared_ptr<DeviceRecording>>& recordings = {});

}  // namespace castorel::cli
