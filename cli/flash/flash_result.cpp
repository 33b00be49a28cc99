/*
 * Builds the texts printed around a flash run, and decides which of them belong on stdout and
 * which on stderr. ResultOf pairs each outcome with its history record; ResultText then picks
 * JSON, the lines of one device or a table, and adds paragraphs for the devices that need
 * attention. Writing the flash and coming back after the restart are judged apart, so a device can
 * have a good result on stdout and a restart warning on stderr. The last functions word the
 * notices for a stop signal, from the signal and the outcomes at that moment.
 */
#include "cli/flash/flash_result.h"

#include <algorithm>

#include "cli/flash/flash_record.h"
#include "cli/flash/flash_report.h"
#include "cli/output/json_output.h"
#include "cli/platform/platform_path.h"
#include "cli/flash/restart_report.h"
#include "cli/platform/stop_signals.h"
#include "cli/output/text_format.h"
#include "cli/output/text_wrap.h"
#include "common/result_codes.h"

namespace castorel::cli {

FlashResult ResultOf(const FlashPlan& plan, std::vector<DeviceOutcome> outcomes) {
  FlashResult result;
  result.outcomes = std::move(outcomes);
  // Hashed once here, as every record of the run names the same image.
  const std::string sha256 = Sha256Hex(plan.inputs.image);
  // Walks result.outcomes, because the parameter was moved from above. Pushing in this order keeps
  // records[i] the record of outcomes[i].
  for (const DeviceOutcome& outcome : result.outcomes) {
    result.records.push_back(RecordOf(outcome, plan.inputs, plan.model, sha256));
  }
  return result;
}

bool AllSucceeded(const FlashResult& result) {
  // An empty list gives true, so a caller that must tell "no devices" from "all succeeded" has to
  // look at the list itself.
  return std::all_of(result.outcomes.begin(), result.outcomes.end(),
                     [](const DeviceOutcome& outcome) { return Succeeded(outcome); });
}

bool AllRestarted(const FlashResult& result, std::optional<DeviceType> expected) {
  return std::all_of(result.outcomes.begin(), result.outcomes.end(),
                     [expected](const DeviceOutcome& outcome) { return RestartedAsExpected(outcome, expected); });
}

std::string NoDeviceText(bool json) {
  // The JSON form is the usual envelope around an empty array, so a script can parse it like any
  // other answer.
  return json ? JsonLine(DevicesEnvelope(Json::array())) : "No SAM-BA boot monitor found.\n";
}

std::string PlanHeaderText(const FlashPlan& plan) {
  const FlashInputs& inputs = plan.inputs;
  std::string text = "Image: " + Utf8Path(inputs.imagePath);
  if (!inputs.versionText.empty()) text += " (version " + inputs.versionText + ")";
  text += "\nImage size: " + std::to_string(inputs.image.size()) + " bytes\n";
  for (const DeviceTarget& target : plan.targets) {
    text += "Device: " + target.label;
    // The name used to open the port is added only where the label differs from it.
    if (target.label != target.openName) text += " (" + target.openName + ")";
    text += "\n";
  }
  return text;
}

StreamTexts OneDeviceText(const DeviceOutcome& outcome, std::size_t imageBytes, const ProseWidths& widths,
                          std::optional<DeviceType> expected) {
  const bool failed = !Succeeded(outcome);
  // The main text goes whole to one stream, so it is wrapped to that stream's width.
  const std::size_t columns = failed ? widths.err : widths.out;
  std::string text;
  if (outcome.chipId) text += "Chip ID: " + ChipIdText(*outcome.chipId) + "\n";
  text += FormatText("Result: 0x%X (last HRESULT 0x%08X)\n", static_cast<std::uint32_t>(outcome.result),
                     static_cast<std::uint32_t>(outcome.lastHr));
  text += WrapText(ClosingSentence(outcome, imageBytes), columns) + "\n";
  if (const std::string port = OpenFailureText(outcome); !port.empty()) text += WrapText(port, columns) + "\n";
  if (failed) text += "\n" + WrapText(Explanation(outcome), columns) + "\n";
  // A failure leaves stdout empty and a success leaves stderr empty up to here; the restart
  // sentence below may still fill the other stream.
  StreamTexts texts = failed ? StreamTexts{{}, std::move(text)} : StreamTexts{std::move(text), {}};
  if (const std::string restart = RestartSentence(outcome, expected); !restart.empty()) {
    // Chosen by how the restart went, not by the result: a device that was written but did not
    // come back has its result in out and this sentence in err.
    if (RestartWentWrong(outcome, expected)) {
      texts.err += WrapText(restart, widths.err) + "\n";
    } else {
      texts.out += WrapText(restart, widths.out) + "\n";
    }
  }
  return texts;
}

namespace {

// Each failed device in a paragraph of its own, named first: the table's row cannot hold the
// advice, and a table on stdout may be going to a file.
// A written device that did not come back as its model gets its paragraph too.
std::string FailuresText(const std::vector<DeviceOutcome>& outcomes, std::size_t imageBytes, std::size_t columns,
                         std::optional<DeviceType> expected) {
  std::string text;
  for (const DeviceOutcome& outcome : outcomes) {
    // A written device is mentioned only when its restart went wrong, so the text is empty when
    // nothing needs attention.
    if (Succeeded(outcome)) {
      if (RestartWentWrong(outcome, expected)) {
        if (const std::string restart = RestartSentence(outcome, expected); !restart.empty()) {
          text += "\n" + WrapText(outcome.target.label + ": " + restart, columns) + "\n";
        }
      }
      continue;
    }
    text += "\n" + WrapText(outcome.target.label + ": " + ClosingSentence(outcome, imageBytes), columns) + "\n";
    if (const std::string port = OpenFailureText(outcome); !port.empty()) text += WrapText(port, columns) + "\n";
    text += WrapText(Explanation(outcome), columns) + "\n";
  }
  return text;
}

}  // namespace

StreamTexts ResultText(const FlashPlan& plan, const FlashResult& result, const ProseWidths& widths) {
  const std::size_t imageBytes = plan.inputs.image.size();
  // JSON is tested first and so wins over the single-device form. The table serves the remaining
  // cases, including a plan marked single whose outcomes are not exactly one.
  if (plan.json) {
    return {ResultJson(result.outcomes, result.records, imageBytes),
            FailuresText(result.outcomes, imageBytes, widths.err, plan.expectedModel)};
  }
  if (plan.single && result.outcomes.size() == 1) {
    return OneDeviceText(result.outcomes.front(), imageBytes, widths, plan.expectedModel);
  }
  std::vector<std::string> explanations;
  for (const DeviceOutcome& outcome : result.outcomes) {
    // Explanation covers the failures here; their closing sentences appear in FailuresText, and
    // the row already has the result code.
    std::string explanation = Succeeded(outcome) ? ClosingSentence(outcome, imageBytes) : Explanation(outcome);
    if (const std::string restart = RestartSentence(outcome, plan.expectedModel); !restart.empty()) {
      explanation += " " + restart;
    }
    // The row takes just the system's reason; the longer hint from OpenFailureText is left to
    // stderr.
    if (!outcome.openFailure.empty()) explanation += " (" + outcome.openFailure + ")";
    explanations.push_back(std::move(explanation));
  }
  // The table is read one device at a time: its rows are never wrapped.
  return {"\n" + SummaryTable(result.outcomes, explanations),
          FailuresText(result.outcomes, imageBytes, widths.err, plan.expectedModel)};
}

bool AnyInterrupted(const FlashResult& result) {
  return std::any_of(result.outcomes.begin(), result.outcomes.end(),
                     [](const DeviceOutcome& o) { return o.result == ProgrammingResult::kInterrupted; });
}

std::string StopNotice(const std::string& signalName, const FlashResult& result) {
  // An interrupted write outweighs a stopped wait: when both happened on different devices, only
  // this notice is given, since it asks the user to act.
  if (AnyInterrupted(result)) {
    return "castorel flash: stopped by " + signalName +
           "; the flash may be partly written. Run the same command again to complete it.\n";
  }
  std::string watched;
  for (const DeviceOutcome& outcome : result.outcomes) {
    // Labels are joined with ", " and the separator is left out before the first: two devices give
    // "A, B".
    if (outcome.restartWatchStopped) watched += (watched.empty() ? "" : ", ") + outcome.target.label;
  }
  if (watched.empty()) return {};
  return "castorel flash: stopped by " + signalName + " during the wait for the restart of " + watched +
         "; the update was complete and its result stands, but the restart was not checked.\n";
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
    // Only devices marked abandoned are named, and without one the notice is just its first
    // sentence.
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
