// castorel flash: the programming run the program's wizard starts, against one or more boot
// monitors at once, with progress on stderr, the result on stdout and why a device failed on
// stderr.
//
// The image and the applet are found and read, and every port checked, before any port is
// opened; each device then runs in a thread of its own with its own client, so a failing device
// never stops the others. The first SIGINT, SIGTERM or SIGHUP stops every run at its next safe
// point; the results are printed and recorded, and the signal then ends the tool as usual.
//
// --wait waits for the device first (inputs are checked before, so a bad image never costs a
// trip into update mode); --watch is station mode (station_run.h).

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "cli/commands.h"
#include "cli/flash/flash_backup.h"
#include "cli/flash/flash_plan.h"
#include "cli/flash/flash_recording.h"
#include "cli/flash/flash_record.h"
#include "common/result_codes.h"
#include "history/update_history.h"
#include "cli/flash/flash_result.h"
#include "cli/flash/flash_run.h"
#include "cli/platform/platform_help.h"
#include "cli/platform/platform_path.h"
#include "cli/flash/station_run.h"
#include "cli/platform/stop_signals.h"
#include "cli/platform/terminal_kind.h"
#include "cli/output/text_wrap.h"
#include "cli/flash/wait_for_monitor.h"
#include "monitor/system_folders.h"

namespace castorel::cli {
namespace {

void Write(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

int Fail(const FlashProblem& problem) {
  Write(stderr, WrapText("castorel flash: " + problem.message, ProseColumnsOf(2)) + "\n");
  if (problem.exitCode == ExitCode::kUsage) std::fputs("Run with --help for more information.\n", stderr);
  return problem.exitCode;
}

// Every device of a flash command whose backups stopped at one: none was written.
std::string NotRunJson(const FlashPlan& plan, const BackupRound& round) {
  std::vector<DeviceOutcome> outcomes;
  for (std::size_t i = 0; i < plan.targets.size(); ++i) {
    DeviceOutcome outcome;
    outcome.target = plan.targets[i];
    outcome.result = ProgrammingResult::kNotRun;
    outcome.endedUtc = UtcNowText();
    if (i == round.made.size()) {
      outcome.backupError = BackupFailureReason(*round.failed);
      outcome.chipId = round.failed->chipId;
      outcome.openFailure = round.failed->openFailure;
    }
    outcomes.push_back(std::move(outcome));
  }
  FlashResult result = ResultOf(plan, std::move(outcomes));
  for (std::size_t i = 0; i < round.made.size() && i < result.records.size(); ++i) {
    result.records[i].backupFile = Utf8Path(round.made[i].file);
    result.records[i].backupSha256 = round.made[i].sha256;
  }
  return ResultJson(result.outcomes, result.records, plan.inputs.image.size());
}

int RunStationMode(const FlashOptions& options, const OutputOptions& output) {
  const PlanOrProblem planned = PlanFlash(options, output, FlashSurroundings::System());
  if (!planned.plan) return Fail(planned.problem);
  StationSetup setup;
  setup.scan = ScanUsbMonitors;
  setup.portSystem.sysfsRoot = SysfsRoot();
  setup.usbLocationOf = PortUsbLocation;
  if (!options.backup.empty()) {
    // One file per device, in a folder that is there already.
    const std::filesystem::path folder = PathFromUtf8(options.backup);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      return Fail({ExitCode::kUsage, "--backup " + options.backup + ": with --watch it must be an existing folder"});
    }
    BackupPlan backup;
    if (std::string problem = BackupPathProblem(folder, false, planned.plan->inputs.imagePath, &backup);
        !problem.empty()) {
      return Fail({ExitCode::kUsage, problem});
    }
    setup.backup = backup;
  }
  std::string recordProblem;
  setup.recorder = FlashRecorder(options, *planned.plan, output, &recordProblem);
  if (!recordProblem.empty()) return Fail({ExitCode::kUsage, recordProblem});
  return RunStation(*planned.plan, setup);
}

int RunFlash(FlashOptions options, const OutputOptions& output) {
  if (options.watch) return RunStationMode(options, output);
  WaitRequest wait;
  if (options.wait) {
    const WaitLimitOrProblem limit = ParseWaitLimit(options.waitSeconds);
    if (!limit.wait) return Fail({ExitCode::kUsage, limit.problem});
    wait = {options.ports, *limit.wait};
    // Without ports the device that appears is taken as --all would take it.
    if (options.ports.empty()) options.all = true;
  }
  PlanOrProblem planned = PlanFlash(options, output, FlashSurroundings::System());
  if (!planned.plan) return Fail(planned.problem);
  if (options.wait) {
    const std::vector<MonitorPort> monitors = options.all ? std::vector<MonitorPort>{} : ScanUsbMonitors();
    const bool missing = options.all ? planned.plan->targets.empty()
                                     : !MissingNow(wait, monitors, WaitSystem::Platform().portPresent).empty();
    if (missing) {
      if (!WaitForMonitors("flash", wait)) {
        // As when --all finds none: a script reading --json still gets its object.
        if (options.json) Write(stdout, NoDeviceText(true));
        return ExitCode::kNothingToDo;
      }
      // Planned again from a new scan: the ports' checks apply to the device that came.
      planned = PlanFlash(options, output, FlashSurroundings::System());
      if (!planned.plan) return Fail(planned.problem);
      planned.plan->portsJustAppeared = true;
    }
  }
  const FlashPlan& plan = *planned.plan;
  if (plan.targets.empty()) {
    // Nothing was written: a person whose stdout goes to a file must still learn why.
    Write(plan.json ? stdout : stderr, NoDeviceText(plan.json));
    return ExitCode::kNothingToDo;
  }
  if (output.verbose) {
    std::fprintf(stderr, "castorel flash: applet %s (SHA-256 %s)\n", Utf8Path(plan.inputs.appletPath).c_str(),
                 plan.inputs.appletSha256.c_str());
  }
  BackupPlan backupPlan;
  if (!options.backup.empty()) {
    if (std::string problem = BackupPathProblem(PathFromUtf8(options.backup), plan.single && !options.all,
                                                plan.inputs.imagePath, &backupPlan);
        !problem.empty()) {
      return Fail({ExitCode::kUsage, problem});
    }
  }
  std::string recordProblem;
  const std::shared_ptr<SessionRecorder> recorder = FlashRecorder(options, plan, output, &recordProblem);
  if (!recordProblem.empty()) return Fail({ExitCode::kUsage, recordProblem});
  if (!plan.json) Write(stdout, PlanHeaderText(plan));

  const StopSignals stopSignals;
  std::vector<std::shared_ptr<DeviceRecording>> recordings = BeginRecordings(recorder.get(), plan.targets);
  std::vector<BackupMade> backups;
  if (!options.backup.empty()) {
    BackupRound round = MakeBackups(backupPlan, plan.targets, output, plan.json, recordings, plan.portsJustAppeared);
    if (round.failed) {
      // No device was written; the JSON still tells each one's fate.
      if (plan.json) Write(stdout, NotRunJson(plan, round));
      if (round.signal != 0) RaiseWithDefaultAction(round.signal);
      return ExitCode::kFailed;
    }
    backups = std::move(round.made);
  }
  FlashResult result = ResultOf(plan, RunFlashPlan(plan, recordings));
  // Each trailer now, with the run's result.
  recordings.clear();
  for (std::size_t i = 0; i < backups.size() && i < result.records.size(); ++i) {
    result.records[i].backupFile = Utf8Path(backups[i].file);
    result.records[i].backupSha256 = backups[i].sha256;
  }
  {
    // A second signal from here on lets the records be written first.
    std::mutex recording;
    std::unique_lock<std::mutex> recordingNow(recording);
    const StopHooks afterRuns([](int) {}, [&recording](int) { const std::lock_guard<std::mutex> done(recording); });
    const StreamTexts text = ResultText(plan, result, {ProseColumnsOf(1), ProseColumnsOf(2)});
    Write(stdout, text.out);
    Write(stderr, text.err);
    // After the result: a history that cannot be written at once must not hold the result back.
    RecordInHistory(result.records);
    recordingNow.unlock();  // before the hooks go, which waits for an abandon under way
  }

  if (const int signal = StopSignals::Caught(); signal != 0) {
    Write(stderr, WrapText(StopNotice(SignalName(signal), result), ProseColumnsOf(2)));
    // A stop that came once every flash was written whole leaves the update's own result.
    if (AnyInterrupted(result)) RaiseWithDefaultAction(signal);
  }
  const bool restarted = !plan.requireRestart || AllRestarted(result, plan.expectedModel);
  return AllSucceeded(result) && restarted ? ExitCode::kDone : ExitCode::kFailed;
}

}  // namespace

void AddFlashCommand(CLI::App& app, const OutputOptions& output, int& exitCode) {
  auto options = std::make_shared<FlashOptions>();
  CLI::App* flash = app.add_subcommand(
      "flash", "Write the model's current image (or FILE) through the boot monitor on each PORT, in parallel");
  auto* port = flash->add_option("--port", options->ports, FlashPortHelp())->type_name("PORT")->allow_extra_args(false);
  auto* all = flash->add_flag("--all", options->all, "Every boot monitor that scan finds; a summary table at the end");
  port->excludes(all);
  auto* wait = flash
                   ->add_option("--wait", options->waitSeconds,
                                "When no boot monitor is attached (or --port's port is not there), say how to start "
                                "update mode and wait for one, looking twice a second, until stopped or for SECONDS; "
                                "none in time: exit 3")
                   ->expected(0, 1)
                   ->type_name("[=SECONDS]");
  auto* watch = flash->add_flag("--watch", options->watch,
                                "Station mode: flash every boot monitor that appears, once each time it is plugged "
                                "in, in parallel, a line per device, until Ctrl+C or SIGTERM; then a summary");
  watch->excludes(port)->excludes(all)->excludes(wait);
  flash->add_option("--image", options->image, "The image to write (default: the model's current image in DIR)")
      ->type_name("FILE");
  AddModelOption(*flash, options->model, "The attached model; chooses the image and is checked against --image");
  AddFolderOption(*flash, options->dir,
                  "Folder holding firmware/ and updates/ (default: the current folder); the applet is never taken "
                  "from it");
  flash
      ->add_option("--applet", options->applet,
                   "The flash applet to upload and run on the device (default: the one installed with this tool)")
      ->type_name("FILE");
  flash->add_flag("--force", options->force,
                  "Write an image whose name is for the other model than --model (the port checks still apply)");
  flash->add_flag("--any-port", options->anyPort,
                  "Try a USB serial port whose USB ID is not the boot monitor's (a terminal is still refused)");
  flash
      ->add_option("--backup", options->backup,
                   "Save each device's whole flash before writing: a new FILE for one device, an existing "
                   "folder for several or --watch (one <UTC time>-<port>.bin each)")
      ->type_name("PATH");
  AddRecordOption(*flash, options->record, true);
  flash->add_flag("--json", options->json,
                  "One JSON object at the end, {\"format\": 1, \"devices\": [...]}: one object a device, "
                  "one port or many; with --watch a line per device, then {\"format\": 1, \"summary\": {...}} "
                  "(see the manual)");
  flash
      ->add_option_function<std::string>(
          "--restart-timeout",
          [options](const std::string& text) { options->restartTimeout = ParseRestartTimeout(text); },
          "How long to wait for the device to come back as its model after the reset (default 15, or the "
          "RestartTimeout setting)")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return ParseRestartTimeout(text) ? std::string() : "not a number of seconds from 0 to 3600: " + text;
          },
          // No description: the help shows the option's type name alone.
          std::string()));
  auto* require = flash->add_flag("--require-restart", options->requireRestart,
                                  "Exit 1 unless each device comes back as its model within the limit (every port "
                                  "must be a USB device's)");
  auto* noConfirm = flash->add_flag("--no-confirm", options->noConfirm,
                                    "Do not wait for the device to come back after the reset (restart: not checked)");
  require->excludes(noConfirm);
  flash->callback([options, wait, &output, &exitCode] {
    options->wait = wait->count() > 0;
    if (options->ports.empty() && !options->all && !options->wait && !options->watch) {
      throw CLI::RequiredError("--port, --all, --wait or --watch");
    }
    exitCode = RunFlash(*options, output);
  });
}

}  // namespace castorel::cli
