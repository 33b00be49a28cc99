/*
 * Turns outcomes and tallies into the station's output without printing anything itself. Each
 * finished device is counted once and gets one line, and the totals feed the running tally and the
 * closing summary. Text output rounds durations to tenths, while the JSON summary keeps the full
 * value.
 */
#include "cli/flash/station_report.h"

#include <iomanip>
#include <sstream>

#include "cli/flash/flash_report.h"
#include "cli/output/json_output.h"
#include "cli/platform/platform_path.h"
#include "cli/flash/restart_check.h"
#include "cli/output/text_format.h"
#include "common/result_codes.h"
#include "samba/programming_procedure.h"

namespace castorel::cli {
namespace {

std::string Plural(std::size_t count, const char* one, const char* many) {
  // Zero takes the plural: "0 devices", "1 device".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Tenths(double seconds) {
  std::ostringstream text;
  // Without std::fixed the precision would count significant digits, and 12.3 would come out as
  // "1e+01".
  text << std::fixed << std::setprecision(1) << seconds;
  return text.str();
}

}  // namespace

void StationTally::Count(const DeviceOutcome& outcome, bool restartMissing) {
  // A written device whose required restart was not seen skips this branch and, not being
  // interrupted, counts as failed.
  if (Succeeded(outcome) && !restartMissing)
    ++done;
  else if (outcome.result == ProgrammingResult::kInterrupted)
    ++interrupted;
  else
    ++failed;
}

std::string StationVerdict(const DeviceOutcome& outcome) {
  // Tested before Verdict so that a run cut short by a second signal reads differently from one
  // that stopped by itself.
  if (outcome.result == ProgrammingResult::kInterrupted) return outcome.abandoned ? "abandoned" : "interrupted";
  return Verdict(outcome);
}

std::string StationDeviceLine(const DeviceOutcome& outcome, const UpdateRecord& record) {
  // The record holds the path as UTF-8 text, so it becomes a path to split off the file name, then
  // text again.
  const std::string image = Utf8Path(PathFromUtf8(record.imageFile).filename());
  return record.time + "  " + outcome.target.label + "  " + (outcome.chipId ? ChipIdText(*outcome.chipId) : "-") +
         "  " + image + "  " + StationVerdict(outcome) + "  restart " + RestartStateText(outcome.restart.state) + "  " +
         Tenths(outcome.duration.count()) + "s\n";
}

std::string StationBackupFailedLine(const DeviceOutcome& outcome, const std::filesystem::path& image) {
  // Same column order as StationDeviceLine, with the reason last so that the earlier columns keep
  // their places. The time comes from the outcome, as no record is passed in.
  return outcome.endedUtc + "  " + outcome.target.label + "  -  " + Utf8Path(image.filename()) +
         "  backup failed  restart " + RestartStateText(RestartState::kNotChecked) + "  " +
         Tenths(outcome.duration.count()) + "s" + (outcome.backupError.empty() ? "" : "  " + outcome.backupError) +
         "\n";
}

std::string StationTallyText(const StationTally& tally) {
  // With 3 done, 1 failed and 1 interrupted this says "3 done, 2 failed", whereas the summary
  // lists the last two apart.
  return "Station: " + std::to_string(tally.done) + " done, " + std::to_string(tally.failed + tally.interrupted) +
         " failed, " + std::to_string(tally.inProgress) + " in progress, " + std::to_string(tally.waiting) +
         " waiting to be unplugged";
}

std::string StationSummaryText(const StationTally& tally, const std::string& stoppedBy,
                               std::chrono::duration<double> ran) {
  // Devices in progress or waiting are not added to the total: it is the sum of the three counts
  // that follow it.
  std::string text = "\nStation stopped by " + stoppedBy + " after " + Tenths(ran.count()) +
                     "s: " + Plural(tally.Finished(), "device", "devices") + ", " + std::to_string(tally.done) +
                     " done, " + std::to_string(tally.failed) + " failed, " + std::to_string(tally.interrupted) +
                     " interrupted.\n";
  if (tally.interrupted > 0) {
    text += "An interrupted device may be partly written: put it into update mode again to complete its update.\n";
  }
  return text;
}

std::string StationSummaryJson(const StationTally& tally, const std::string& stoppedBy, const std::string& startedUtc,
                               const std::string& endedUtc, std::chrono::duration<double> ran) {
  Json summary;
  summary["devices"] = tally.Finished();
  summary["done"] = tally.done;
  summary["failed"] = tally.failed;
  summary["interrupted"] = tally.interrupted;
  summary["stopped_by"] = stoppedBy;
  summary["started"] = startedUtc;
  summary["ended"] = endedUtc;
  summary["duration_s"] = ran.count();
  Json line = JsonEnvelope();
  line["summary"] = std::move(summary);
  return JsonLine(line);
}

}  // namespace castorel::cli
