// castorel flash: the programming run the program's wizard starts, against one or more boot
// monitors at once, with progress on stderr and the result on stdout.
//
// The image and the applet are found and read, and every port checked, before any port is
// opened; each device then runs in a thread of its own with its own client, so a failing device
// never stops the others. The first SIGINT, SIGTERM or SIGHUP stops every run at its next safe
// point; the results are printed and recorded, and the signal then ends the tool as usual.

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/flash_plan.h"
#include "cli/flash_record.h"
#include "cli/flash_result.h"
#include "cli/flash_run.h"
#include "cli/platform_help.h"
#include "cli/platform_path.h"
#include "cli/stop_signals.h"

namespace castorel::cli {
namespace {

int Fail(const FlashProblem& problem) {
  std::fprintf(stderr, "castorel flash: %s\n", problem.message.c_str());
  if (problem.exitCode == ExitCode::kUsage) std::fputs("Run with --help for more information.\n", stderr);
  return problem.exitCode;
}

int RunFlash(const FlashOptions& options, const OutputOptions& output) {
  const PlanOrProblem planned = PlanFlash(options, output, FlashSurroundings::System());
  if (!planned.plan) return Fail(planned.problem);
  const FlashPlan& plan = *planned.plan;
  if (plan.targets.empty()) {
    std::fputs(NoDeviceText(plan.json).c_str(), stdout);
    return ExitCode::kNothingToDo;
  }
  if (output.verbose) {
    std::fprintf(stderr, "castorel flash: applet %s (SHA-256 %s)\n", Utf8Path(plan.inputs.appletPath).c_str(),
                 plan.inputs.appletSha256.c_str());
  }
  if (!plan.json) {
    std::fputs(PlanHeaderText(plan).c_str(), stdout);
    std::fflush(stdout);
  }

  const StopSignals stopSignals;
  const FlashResult result = ResultOf(plan, RunFlashPlan(plan));
  std::fputs(ResultText(plan, result).c_str(), stdout);
  std::fflush(stdout);
  // After the result: a history that cannot be written at once must not hold the result back.
  RecordInHistory(result.records);

  if (const int signal = StopSignals::Caught(); signal != 0) {
    std::fputs(StopNotice(SignalName(signal), result).c_str(), stderr);
    std::fflush(stderr);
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
  flash->add_flag("--json", options->json,
                  "One JSON object at the end: the history record's fields for one --port, "
                  "{\"devices\": [...]} for several or --all");
  flash->callback([options, &output, &exitCode] {
    if (options->ports.empty() && !options->all) throw CLI::RequiredError("--port or --all");
    exitCode = RunFlash(*options, output);
  });
}

}  // namespace castorel::cli
