#pragma once
// What castorel flash prints around a run, made from the plan and the outcomes: the lines
// before the run, the result after it, and the word on a signal that stopped it. Each printer
// returns the text; the command writes it.
//
// A script reads stdout: the plan, each good device's result, the summary table of several, or
// the JSON. Why a device failed, and what to do, goes to stderr, so that a person at the
// terminal still reads it when stdout goes to a file.

#include <string>
#include <vector>

#include "cli/flash/device_run.h"
#include "cli/flash/flash_plan.h"
#include "history/update_history.h"

namespace castorel::cli {

struct FlashResult {
  std::vector<DeviceOutcome> outcomes;
  std::vector<UpdateRecord> records;  // one per outcome, in the same order
};

FlashResult ResultOf(const FlashPlan& plan, std::vector<DeviceOutcome> outcomes);

bool AllSucceeded(const FlashResult& result);

// Every device came back as the model it was updated for (what --require-restart asks).
bool AllRestarted(const FlashResult& result, std::optional<DeviceType> expected);

// The whole stdout when --all finds no boot monitor.
std::string NoDeviceText(bool json);

// The image and the devices, before the run (text output only).
std::string PlanHeaderText(const FlashPlan& plan);

// The text for each standard stream.
struct StreamTexts {
  std::string out;
  std::string err;
};

// The columns each stream's terminal has, which explanations and advice are wrapped to at word
// boundaries; 0 for a stream that is no terminal, where each paragraph stays one line.
struct ProseWidths {
  std::size_t out = 0;
  std::size_t err = 0;
};

// Chip ID, result and closing sentence of a run on one --port: on stdout when it succeeded, on
// stderr with the explanation when it failed. Then the restart: a device back as `expected` on
// stdout, one that did not come back, or came back as the other model, on stderr.
StreamTexts OneDeviceText(const DeviceOutcome& outcome, std::size_t imageBytes, const ProseWidths& widths = {},
                          std::optional<DeviceType> expected = std::nullopt);

// The result as the plan asks for it: JSON, one device's lines, or the summary table, on
// stdout; for several devices or JSON, each failed device's closing sentence and explanation
// besides on stderr.
StreamTexts ResultText(const FlashPlan& plan, const FlashResult& result, const ProseWidths& widths = {});

// A device's run was cut short by a stop before its flash was written whole.
bool AnyInterrupted(const FlashResult& result);

// For stderr after a signal stopped the run: a run cut short, or a wait for a restart that a
// stop ended (the update stands, its restart was not checked); empty when the stop cut nothing.
std::string StopNotice(const std::string& signalName, const FlashResult& result);

// For stderr as soon as the first stop signal comes.
std::string StoppingNotice(int signal);

// For stderr at the second: what was abandoned and what the user may have to do.
std::string AbandonNotice(int signal, const FlashResult& result);

}  // namespace castorel::cli
