/*
 * Turns the outcome of each device's run into an update history record and into the command's
 * JSON. RecordOf builds the record, with Explanation choosing its sentence. RecordInHistory and
 * RecordWithoutWaiting hand records to a helper that appends them to the history file, and differ
 * only in the time limit they give it. ResultJson takes the same records and adds fields from the
 * outcomes. Trouble with the history goes to stderr and is not returned, so a caller cannot act on
 * it.
 */
#include "cli/flash/flash_record.h"

#include <chrono>
#include <cstdio>

#include "cli/flash/flash_report.h"
#include "cli/flash/restart_report.h"
#include "cli/support/history_store.h"
#include "cli/support/model_option.h"
#include "cli/platform/platform_path.h"
#include "cli/output/record_json.h"
#include "common/result_codes.h"

namespace castorel::cli {
namespace {

const char* ResetText(ResetOutcome reset) {
  switch (reset) {
    case ResetOutcome::kNotSent: return "not sent";
    case ResetOutcome::kSendFailed: return "sent, not confirmed";
    case ResetOutcome::kSeen: return "seen";
    case ResetOutcome::kNotSeen: return "not seen";
  }
  // Reached only by a value outside the four named ones.
  return "?";
}

}  // namespace

// The table's sentence for the code, except where the reset tells more than the code does.
std::string Explanation(const DeviceOutcome& outcome, std::optional<DeviceType> expected) {
  // The first matching case wins, so an abandoned run gets this text whatever its code or reset
  // says.
  if (outcome.abandoned) {
    return "The update was abandoned in the middle of a block by a second stop request, so the flash is partly "
           "written and the device may not answer until it is switched off and on. Switch it off and on, put it "
           "into update mode and run the same update again.";
  }
  // A run that failed with its reset not seen does not stop here; it gets the text for its code
  // further down.
  if (outcome.reset == ResetOutcome::kNotSeen && Succeeded(outcome)) return ClosingSentence(outcome, 0);
  // The outcome's own text wins over the one made from the code.
  const std::string told =
      outcome.explanation.empty() ? ExplainResult(outcome.result, outcome.lastHr) : outcome.explanation;
  if (outcome.reset == ResetOutcome::kSendFailed) {
    return "Every page of the firmware was written, but the link failed as the reset was sent. " + told;
  }
  // Success alone is not enough here: a restart that was not as expected replaces the success
  // text, and an empty RestartSentence is told as a restart not checked.
  if (Succeeded(outcome) && !RestartedAsExpected(outcome, expected)) {
    const std::string restart = RestartSentence(outcome, expected);
    return "The firmware was written and the device was reset. " +
           (restart.empty() ? std::string("Its restart was not checked.") : restart);
  }
  return told;
}

// imageSha256 comes from the caller, so one hash of the image can serve the records of several
// devices.
UpdateRecord RecordOf(const DeviceOutcome& outcome, const FlashInputs& inputs, std::optional<DeviceType> model,
                      const std::string& imageSha256) {
  UpdateRecord record;
  record.time = outcome.endedUtc;
  record.tool = "castorel";
  record.toolVersion = ToolVersionText();
  record.model = model ? ModelName(*model) : std::string();
  record.imageFile = Utf8Path(inputs.imagePath);
  record.imageSize = inputs.image.size();
  record.imageSha256 = imageSha256;
  record.imageVersion = inputs.versionText;
  record.appletFile = Utf8Path(inputs.appletPath);
  record.appletSha256 = inputs.appletSha256;
  record.deviceName = outcome.target.label;
  record.chipId = outcome.chipId;
  record.result = outcome.result;
  record.lastHr = outcome.lastHr;
  record.explanation = Explanation(outcome, model);
  record.durationSeconds = outcome.duration.count();
  record.restart = RestartStateText(outcome.restart.state);
  // Left unset when no check was made, so that a time stands only beside a restart that was looked
  // for.
  if (outcome.restart.state != RestartState::kNotChecked) record.restartSeconds = outcome.restart.seconds;
  if (outcome.restart.model) record.restartModel = ModelName(*outcome.restart.model);
  record.deviceCheck = DeviceCheckText(outcome.check.state);
  // Begun once the device was asked for its page checksums, whatever became of the run after.
  if (outcome.check.state != DeviceCheck::State::kNotDone ||
      outcome.check.chunksSent + outcome.check.chunksSkipped > 0) {
    // The chunk counts can show that the check began although its state is still kNotDone: none
    // sent and three skipped gives 3 > 0, and the CRC is kept.
    record.imageCrc32 = outcome.check.imageCrc32;
  }
  record.deviceCrc32 = outcome.check.deviceCrc32;
  record.chunksSkipped = outcome.check.chunksSkipped;
  return record;
}

namespace {

void Record(const std::vector<UpdateRecord>& records, std::chrono::milliseconds limit) {
  // Returns before a folder is looked for, so a run without records gives no warning about the
  // history.
  if (records.empty()) return;
  const std::filesystem::path file = DefaultHistoryPath();
  if (file.empty()) {
    std::fprintf(stderr,
                 "castorel flash: the update history could not be written (no folder for it: set XDG_STATE_HOME or "
                 "HOME)\n");
    return;
  }
  const AppendOutcome outcome = AppendThroughHelper(file, records, limit);
  // Without an answer the problems are not looked at, since the records may still be written
  // later. The limit is printed in seconds: 300 ms reads as 0.3 s.
  if (!outcome.answered) {
    std::fprintf(stderr,
                 "castorel flash: the update history %s was not written within %g s: its file system does not "
                 "answer; the record will be added if it recovers\n",
                 Utf8Path(file).c_str(), std::chrono::duration<double>(limit).count());
    return;
  }
  for (const std::string& why : outcome.problems) {
    // An empty entry reports no problem. Each other one gets its own line, so one failed record
    // does not hide the rest.
    if (why.empty()) continue;
    std::fprintf(stderr, "castorel flash: the update history could not be written to %s: %s; record skipped\n",
                 Utf8Path(file).c_str(), why.c_str());
  }
}

}  // namespace

void RecordInHistory(const std::vector<UpdateRecord>& records) { Record(records, kHistoryLimit); }

void RecordInHistory(const UpdateRecord& record) { RecordInHistory(std::vector<UpdateRecord>{record}); }

void RecordWithoutWaiting(const std::vector<UpdateRecord>& records) {
  // Long enough to hand the request over; the helper carries on alone.
  Record(records, std::chrono::milliseconds(300));
}

std::string ResultJson(const std::vector<DeviceOutcome>& outcomes, const std::vector<UpdateRecord>& records,
                       std::size_t imageBytes) {
  Json devices = Json::array();
  // Outcomes and records are paired by index, so both must be in the same device order; extra
  // entries of the longer list are left out.
  for (std::size_t i = 0; i < outcomes.size() && i < records.size(); ++i) {
    Json device = RecordJson(records[i]);
    device["reset"] = ResetText(outcomes[i].reset);
    device["message"] = ClosingSentence(outcomes[i], imageBytes);
    // open_failure is present for each device, null when there is none, while backup_error below
    // is left out when empty.
    device["open_failure"] = outcomes[i].openFailure.empty() ? Json(nullptr) : Json(outcomes[i].openFailure);
    if (!outcomes[i].backupError.empty()) device["backup_error"] = outcomes[i].backupError;
    devices.push_back(std::move(device));
  }
  return JsonLine(DevicesEnvelope(std::move(devices)));
}

}  // namespace castorel::cli
