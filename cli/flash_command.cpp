// castorel flash: the programming run the program's wizard starts, against one or more boot
// monitors at once, with progress on stderr, the result on stdout and why a device failed on
// stderr.
//
// The image and the applet are found and read, and every port checked, before any port is
// opened; each device then runs in a thread of its own with its own client, so a failing device
// never stops the others. The first SIGINT, SIGTERM or SIGHUP stops every run at its next safe
// point; the results are printed and recorded, and the signal then ends the tool as usual.

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "cli/commands.h"
#include "cli/flash_backup.h"
#include "cli/platform_path.h"
#include "cli/flash_plan.h"
#include "cli/flash_record.h"
#include "cli/flash_result.h"
#include "cli/flash_run.h"
#include "cli/platform_help.h"
#include "cli/platform_path.h"
#include "cli/stop_signals.h"
#include "cli/terminal_kind.h"
#include "cli/text_wrap.h"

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

int RunFlash(const FlashOptions& options, const OutputOptions& output) {
  const PlanOrProblem planned = PlanFlash(options, output, FlashSurroundings::System());
  if (!planned.plan) return Fail(planned.problem);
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
  if (!plan.json) Write(stdout, PlanHeaderText(plan));

  const StopSignals stopSignals;
  std::vector<BackupMade> backups;
  if (!options.backup.empty()) {
    std::optional<std::vector<BackupMade>> made = MakeBackups(backupPlan, plan.targets, output, plan.json);
    if (!made) return ExitCode::kFailed;
    backups = std::move(*made);
  }
  FlashResult result = ResultOf(plan, RunFlashPlan(plan));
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
    RaiseWithDefaultAction(signal);
  }
  return AllSucceeded(result) ? ExitCode::kDone : ExitCode::kFailed;
}

}  // namespace

void AddFlashCommand(CLI::App& app, const OutputOptions& output, int& exitCode) {
  auto options = std::make_shared<FlashOptions>();
  CLI::App* flash = app.add_subcommand(
      "flash", "Write the model's current image (or FILE) through the boot monitor on each PORT, in parallel");
  auto* port = flash->add_option("--port", options->ports, FlashPortHelp())->type_name("PORT")->allow_extra_args(false);
  auto* all = flash->add_flag("--all", options->all, "Every boot monitor that scan finds; a summary table at the end");
  port->excludes(all);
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
                   "folder for several (one <UTC time>-<port>.bin each)")
      ->type_name("PATH");
  flash->add_flag("--json", options->json,
                  "One JSON object at the end, {\"format\": 1, \"devices\": [...]}: one object a device, "
                  "one port or many (see the manual)");
  flash->callback([options, &output, &exitCode] {
    if (options->ports.empty() && !options->all) throw CLI::RequiredError("--port or --all");
    exitCode = RunFlash(*options, output);
  });
}

}  // namespace castorel::cli
