#pragma once
// The words a flash run ends with: the closing sentence of each device and the summary table
// of several.

#include <string>
#include <vector>

#include "cli/flash/device_run.h"
#include "common/result_codes.h"

namespace castorel::cli {

bool Succeeded(const DeviceOutcome& outcome);

// "Firmware written and device reset." or what went wrong, in one sentence.
std::string ClosingSentence(const DeviceOutcome& outcome, std::size_t imageBytes);

// A short word for the table and the live line: "done", "not reset", "failed 0xE001".
std::string Verdict(const DeviceOutcome& outcome);

// The system's reason a port did not open, with what to do when access was denied; empty when
// the port opened.
std::string OpenFailureText(const DeviceOutcome& outcome);

// device, chip ID, result, explanation, time: one row per device.
std::string SummaryTable(const std::vector<DeviceOutcome>& outcomes, const std::vector<std::string>& explanations);

}  // namespace castorel::cli
