#pragma once
// The devices of a flash plan, programmed at once.

#include <vector>

#include "cli/flash/device_run.h"
#include "cli/flash/flash_plan.h"

namespace castorel::cli {

// Each target runs in a thread of its own with its own client, so a failing device never stops
// the others; the progress board shows them as they go. The outcomes follow the targets' order.
std::vector<DeviceOutcome> RunFlashPlan(const FlashPlan& plan);

}  // namespace castorel::cli
