#include "cli/flash_result.h"

#include <algorithm>

#include "cli/flash_record.h"
#include "cli/flash_report.h"
#include "cli/platform_path.h"
#include "cli/stop_signals.h"
#include "cli/text_format.h"
#include "common/result_codes.h"

namespace castorel::cli {

FlashResult ResultOf(const FlashPlan& plan, std::vector<DeviceOutcome> outcomes) {
  FlashResult result;
  result.outcomes = std::move(outcomes);
  // The image is the same for every device, so it is hashed once, before the loop.
  const std::string sha256 = Sha256Hex(plan.inputs.image);
  for (const DeviceOutcome& outcome : result.outcomes) {
    result.records.push_back(RecordOf(outcome, plan.inputs, plan.model, sha256));
  }
  return result;
}

bool AllSucceeded(const FlashResult& result) {
  // True for an empty list too, as std::all_of is.
  return std::all_of(result.outcomes.begin(), result.outcomes.end(),
                     [](const DeviceOutcome& outcome) { return Succeeded(outcome); });
}

std::string NoDeviceText(bool json) { return json ? "{\"devices\":[]}\n" : "No SAM-BA boot monitor found.\n"; }

std::string PlanHeaderText(const FlashPlan& plan) {
  const FlashInputs& inputs = plan.inputs;
  std::string text = "Image: " + Utf8Path(inputs.imagePath);
  if (!inputs.versionText.empty()) text += " (version " + inputs.versionText + ")";
  text += "\nImage size: " + std::to_string(inputs.image.size()) + " bytes\n";
  for (const DeviceTarget& target : plan.targets) {
    text += "Device: " + target.label;
    // openName is added only where it differs from the label, so the same text is not shown twice.
    if (target.label != target.openName) text += " (" + target.openName + ")";
    text += "\n";
  }
  return text;
}

std::string OneDeviceText(const DeviceOutcome& outcome, std::size_t imageBytes) {
  std::string text;
  if (outcome.chipId) text += "Chip ID: " + ChipIdText(*outcome.chipId) + "\n";
  text += FormatText("Result: 0x%X (last HRESULT 0x%08X)\n", static_cast<std::uint32_t>(outcome.result),
                     static_cast<std::uint32_t>(outcome.lastHr));
  text += ClosingSentence(outcome, imageBytes) + "\n";
  if (const std::string port = OpenFailureText(outcome); !port.empty()) text += port + "\n";
  if (!Succeeded(outcome)) text += "\n" + Explanation(outcome) + "\n";
  return text;
}

std::string ResultText(const FlashPlan& plan, const FlashResult& result) {
  const std::size_t imageBytes = plan.inputs.image.size();
  if (plan.json) return ResultJson(result.outcomes, result.records, imageBytes, plan.single) + "\n";
  // A single plan gets the long form only with exactly one outcome; front() relies on that test.
  if (plan.single && result.outcomes.size() == 1) return OneDeviceText(result.outcomes.front(), imageBytes);
  std::vector<std::string> explanations;
  for (const DeviceOutcome& outcome : result.outcomes) {
    // ClosingSentence is used for a success because it also tells of a reset that was not seen.
    std::string explanation = Succeeded(outcome) ? ClosingSentence(outcome, imageBytes) : Explanation(outcome);
    if (!outcome.openFailure.empty()) explanation += " (" + outcome.openFailure + ")";
    explanations.push_back(std::move(explanation));
  }
  return "\n" + SummaryTable(result.outcomes, explanations);
}

std::string StopNotice(const std::string& signalName, const FlashResult& result) {
  // One interrupted device is enough; others that finished before the signal do not silence the
  // notice.
  const bool interrupted = std::any_of(result.outcomes.begin(), result.outcomes.end(), [](const DeviceOutcome& o) {
    return o.result == ProgrammingResult::kInterrupted;
  });
  if (!interrupted) return {};
  return "castorel flash: stopped by " + signalName +
         "; the flash may be partly written. Run the same command again to complete it.\n";
}

}  // namespace castorel::cli

namespace castorel::cli {

std::string StoppingNotice(int signal) {
  return std::string("castorel flash: ") + SignalName(signal) +
         ": stopping after the block in flight, which can take a few seconds; a second " + SecondStopName(signal) +
         " abandons the run at once.\n";
}

std::string AbandonNotice(int signal, const FlashResult& result) {
  std::string devices;
  for (const DeviceOutcome& outcome : result.outcomes) {
    if (!outcome.abandoned) continue;
    devices += (devices.empty() ? "" : ", ") + outcome.target.label;
  }
  std::string text = std::string("castorel flash: abandoned by a second ") + SecondStopName(signal) + ".";
  if (!devices.empty()) {
    text += " Left in the middle of a block: " + devices +
            ". Such a device may need to be switched off and on before it answers again; then run the same "
            "command again to complete the update.";
  }
  return text + "\n";
}

}  // namespace castorel::cli
