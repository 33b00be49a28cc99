#pragma once
// What castorel flash prints around a run, made from the plan and the outcomes: the lines
// before the run, the result after it, and the word on a signal that stopped it. Each printer
// returns the text; the command writes it.

#include <string>
#include <vector>

#include "cli/device_run.h"
#include "cli/flash_plan.h"
#include "history/update_history.h"

namespace castorel::cli {

struct FlashResult {
  std::vector<DeviceOutcome> outcomes;
  std::vector<UpdateRecord> records;  // one per outcome, in the same order
};

FlashResult ResultOf(const FlashPlan& plan, std::vector<DeviceOutcome> outcomes);

bool AllSucceeded(const FlashResult& result);

// The whole stdout when --all finds no boot monitor.
std::string NoDeviceText(bool json);

// The image and the devices, before the run (text output only).
std::string PlanHeaderText(const FlashPlan& plan);

// Chip ID, result and closing sentence of a run on one --port; the explanation when it failed.
std::string OneDeviceText(const DeviceOutcome& outcome, std::size_t imageBytes);

// The result as the plan asks for it: JSON, one device's lines, or the summary table.
std::string ResultText(const FlashPlan& plan, const FlashResult& result);

// For stderr after a signal stopped the run; empty when no device was stopped part-way.
std::string StopNotice(const std::string& signalName, const FlashResult& result);

// For stderr as soon as the first stop signal comes.
std::string StoppingNotice(int signal);

// For stderr at the second: what was abandoned and what the user may have to do.
std::string AbandonNotice(int signal, const FlashResult& result);

}  // namespace castorel::cli
