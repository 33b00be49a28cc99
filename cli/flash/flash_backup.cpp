/*
 * Reads a device's whole flash into memory, saves it to a new file and returns that file's path
 * with its SHA-256, or a description of the failure. BackupPathProblem comes first: it checks the
 * path and fills the BackupPlan that MakeBackups then follows. MakeBackups takes the targets one
 * at a time through MakeBackup, prints what happens and ends the round at the first failure or
 * caught stop signal. BackupFailureReason and BackupMadeText only turn finished results into text.
 */
#include "cli/flash/flash_backup.h"

#include <cstdio>
#include <system_error>

#include "cli/device/device_access.h"
#include "cli/device/device_report.h"
#include "cli/platform/platform_path.h"
#include "cli/device/read_inputs.h"
#include "cli/platform/stop_signals.h"
#include "cli/platform/terminal_kind.h"
#include "cli/output/text_wrap.h"
#include "cli/platform/whole_file_write.h"
#include "common/result_codes.h"
#include "history/update_history.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

// equivalent compares the files themselves, so a link to the image counts as the image. It fails
// when a path does not exist, as a new backup file does not, and the resolved spellings are
// compared instead.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

}  // namespace

std::string BackupPathProblem(const fs::path& path, bool single, const fs::path& image, BackupPlan* plan) {
  const std::string name = Utf8Path(path);
  // Asked before the exists check below, so that naming the image gets its own message. On this
  // return the plan is left untouched.
  if (SameFile(path, image)) return "--backup " + name + " is the image to write";
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  // Filled before the remaining checks, so the plan may hold a path even when a problem is
  // returned; only an empty answer makes it usable.
  plan->path = ec ? path : absolute;
  ec.clear();
  plan->intoFolder = !single;
  if (single) {
    // A backup never replaces anything, --force or not.
    if (fs::exists(fs::symlink_status(path, ec))) {
      // symlink_status does not follow the link, so a dangling link counts as existing too.
      return "--backup " + name + " exists; a backup is always written to a new file";
    }
    if (std::string problem = OutputFileProblem(path, false); !problem.empty()) return "--backup: " + problem;
    return {};
  }
  if (!fs::is_directory(path, ec)) return "--backup " + name + ": with several devices it must be an existing folder";
  return {};
}

std::string BackupFileName(const std::string& utcText, const std::string& portLabel) {
  return TimedPortFileName(utcText, portLabel, ".bin");
}

BackupAttempt MakeBackup(const fs::path& file, const DeviceTarget& target, ProgressMode progressMode,
                         const std::function<bool()>& stop, std::shared_ptr<DeviceRecording> recording,
                         bool justAppeared) {
  BackupAttempt attempt;
  std::vector<std::uint8_t> bytes;
  std::int32_t result = DeviceError::kNone;
  std::string openFailure;
  std::optional<std::uint32_t> chipId;
  {
    // Its own session: closed before the programming run opens the port again.
    DeviceAccess device(target, nullptr, std::move(recording), justAppeared);
    const chip::ChipModel* model = nullptr;
    result = device.Open();
    openFailure = device.OpenFailure();
    if (result == DeviceError::kNone) {
      std::uint32_t id = 0;
      result = IdentifyChip(device, &id, &model);
      // A chip that was identified but not accepted keeps its ID, because the failure text below
      // is given it. Other errors leave chipId empty.
      if (result == DeviceError::kNone || result == ProgrammingResult::kChipNotAccepted) chipId = id;
    }
    // model is dereferenced only after IdentifyChip succeeded; before that it may still be null.
    if (result == DeviceError::kNone) {
      ReadProgress progress(progressMode, target.label + " backup", static_cast<std::size_t>(model->flashBytes));
      result = device.ReadFlash(
          static_cast<std::size_t>(model->flashBytes), bytes, [&](std::size_t done) { progress.Update(done); }, stop);
    }
  }
  attempt.result = result;
  attempt.chipId = chipId;
  attempt.openFailure = openFailure;
  // stop is asked only after a failure: a read that finished is saved even if a stop came
  // meanwhile. The middle test keeps an empty std::function from being called, which would throw.
  if (result != DeviceError::kNone && stop && stop()) {
    attempt.stopped = true;
    attempt.problem = "stopped while reading the backup of " + target.label;
    return attempt;
  }
  if (result != DeviceError::kNone) {
    attempt.problem = "the backup of " + target.label + " could not be read";
    attempt.failureText = DeviceFailureText("castorel flash", target, result, openFailure, chipId, ProseColumnsOf(2));
    return attempt;
  }
  // result stays kNone when only the saving fails, and BackupFailureReason relies on that to leave
  // out a device reason.
  if (std::string why = WriteWholeFile(file, bytes, false); !why.empty()) {
    attempt.problem = "the backup of " + target.label + " could not be saved: " + why;
    return attempt;
  }
  attempt.made = BackupMade{file, Sha256Hex(bytes)};
  return attempt;
}

std::string BackupFailureReason(const BackupAttempt& attempt) {
  if (attempt.stopped || attempt.result == DeviceError::kNone) return attempt.problem;
  std::string reason = ShortResultText(attempt.result);
  if (!attempt.openFailure.empty()) reason += ": " + attempt.openFailure;
  return attempt.problem + " (" + reason + ")";
}

std::string BackupMadeText(const DeviceTarget& target, const BackupMade& made) {
  return "Backup: " + Utf8Path(made.file) + " of " + target.label + " (SHA-256 " + made.sha256 + ")\n";
}

BackupRound MakeBackups(const BackupPlan& plan, const std::vector<DeviceTarget>& targets, const OutputOptions& output,
                        bool json, const std::vector<std::shared_ptr<DeviceRecording>>& recordings, bool justAppeared) {
  const auto failed = [](const std::string& text) {
    // Puts the earlier "Backup:" lines out before the error when both streams share a terminal.
    std::fflush(stdout);
    std::fputs(WrapText(text, ProseColumnsOf(2)).c_str(), stderr);
    std::fputs("\n", stderr);
  };
  BackupRound round;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const DeviceTarget& target = targets[i];
    // The time is taken inside the loop, so each file name carries the moment just before its own
    // read.
    const fs::path file =
        plan.intoFolder ? plan.path / PathFromUtf8(BackupFileName(UtcNowText(), target.label)) : plan.path;
    BackupAttempt attempt = MakeBackup(file, target, ReadProgressMode(output), StopRequested,
                                       i < recordings.size() ? recordings[i] : nullptr, justAppeared);
    // Checked before the result, so a signal ends the round even after a complete backup. That
    // file stays on disk, but its attempt goes to round.failed with made still set and is not in
    // round.made.
    if (const int signal = StopSignals::Caught(); signal != 0) {
      std::fprintf(stderr, "castorel flash: stopped by %s while reading the backup of %s; nothing was written\n",
                   SignalName(signal), target.label.c_str());
      std::fflush(stderr);
      if (attempt.problem.empty()) attempt.problem = "stopped before the run on " + target.label;
      round.signal = signal;
      round.failed = std::move(attempt);
      return round;
    }
    // With three targets and a failure on the second, round.made holds one entry, round.failed
    // holds the second attempt and the third device is not opened.
    if (!attempt.made) {
      failed("castorel flash: " + attempt.problem + "; nothing was written to any device");
      // Empty when the read worked but the saving failed, so nothing more is printed then. Has to
      // come before attempt is moved away.
      std::fputs(attempt.failureText.c_str(), stderr);
      round.failed = std::move(attempt);
      return round;
    }
    round.made.push_back(*attempt.made);
    // A result the log keeps; the JSON names it in the device's record.
    if (!json) {
      std::fputs(BackupMadeText(target, round.made.back()).c_str(), stdout);
      std::fflush(stdout);
    }
  }
  return round;
}

}  // namespace castorel::cli
