// castorel flash: the programming run the program's wizard starts, against one or more boot
// monitors at once, with progress on stderr and the result on stdout.
//
// The image and the applet are found and read, and every port checked, before any port is
// opened; each device then runs in a thread of its own with its own client, so a failing device
// never stops the others. The first SIGINT, SIGTERM or SIGHUP stops every run at its next safe
// point; the results are printed and recorded, and the signal then ends the tool as usual.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/executable_folder.h"
#include "cli/flash_inputs.h"
#include "cli/flash_record.h"
#include "cli/flash_report.h"
#include "cli/model_option.h"
#include "cli/platform_path.h"
#include "cli/monitor_trace.h"
#include "cli/platform_help.h"
#include "cli/port_checks.h"
#include "cli/progress_board.h"
#include "cli/stop_signals.h"
#include "cli/terminal_width.h"
#include "monitor/usb_monitor_scan.h"
#include "samba/programming_errors.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

struct FlashOptions {
  std::vector<std::string> ports;
  bool all = false;
  std::string model;
  std::string image;
  std::string dir;
  bool force = false;
  bool anyPort = false;
  bool json = false;
};

fs::path Absolute(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute;
}

int Fail(int exitCode, const std::string& message) {
  std::fprintf(stderr, "castorel flash: %s\n", message.c_str());
  if (exitCode == ExitCode::kUsage) std::fputs("Run with --help for more information.\n", stderr);
  return exitCode;
}

// The devices named on the command line, or found by a scan, each named by its path: a
// "\usb\ARMn" name from scan is looked up, and a relative path (a simulator's link) is made
// absolute before the tool changes folder.
std::vector<DeviceTarget> TargetsOf(const FlashOptions& options, const std::vector<MonitorPort>& monitors) {
  std::vector<DeviceTarget> targets;
  if (options.all) {
    for (const MonitorPort& monitor : monitors) targets.push_back({monitor.path, monitor.path});
    return targets;
  }
  for (const std::string& port : options.ports) {
    if (IsUsbMonitorName(port)) {
      const std::string path = FindMonitorPath(monitors, port);
      // Not attached: the client says so when it cannot open it.
      targets.push_back(path.empty() ? DeviceTarget{port, port} : DeviceTarget{path, path});
    } else {
      targets.push_back({port, PortOpenName(port)});
    }
  }
  return targets;
}

// Why the ports cannot be used as they are named, or empty: two names of one device would
// fight over it, and a terminal or another USB device is no boot monitor.
std::string PortProblem(const std::vector<DeviceTarget>& targets, const std::vector<MonitorPort>& monitors,
                        bool anyPort) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (targets[i].label == targets[j].label) return "--port " + targets[i].label + " is given twice";
      if (DeviceKey(targets[i].openName) == DeviceKey(targets[j].openName)) {
        return "--port " + targets[j].label + " and --port " + targets[i].label + " name the same device";
      }
    }
  }
  PortCheckSystem system;
  for (const MonitorPort& monitor : monitors) system.monitorPorts.push_back(monitor.path);
  for (const DeviceTarget& target : targets) {
    if (std::string refusal = PortRefusal(target.openName, system, anyPort); !refusal.empty()) return refusal;
  }
  return {};
}

ProgressMode ModeFor(const OutputOptions& output) {
  if (output.quiet) return ProgressMode::kQuiet;
  // Trace lines and a redrawn block would overwrite each other.
  if (output.verbose || !TakesLiveProgress(2)) return ProgressMode::kLines;
  return ProgressMode::kLive;
}

std::vector<DeviceOutcome> RunAll(const std::vector<DeviceTarget>& targets, const FlashInputs& inputs,
                                  const OutputOptions& output) {
  std::vector<std::string> labels;
  for (const DeviceTarget& target : targets) labels.push_back(target.label);
  ProgressBoard board(ModeFor(output), labels, static_cast<std::uint32_t>(inputs.image.size()));
  const auto trace = output.verbose ? std::make_shared<TraceLog>() : nullptr;

  std::vector<DeviceOutcome> outcomes(targets.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    threads.emplace_back([&, i] {
      SambaEnvironment environment = SambaEnvironment::Platform();
      if (trace) environment = TracedEnvironment(std::move(environment), trace, targets[i].label);
      RowObserver observer(board, i);
      outcomes[i] = RunOnDevice(targets[i], std::move(environment), inputs.image, inputs.applet, observer,
                                [&](std::uint32_t done, std::uint32_t total) { board.BytesWritten(i, done, total); });
      outcomes[i].endedUtc = UtcNowText();
      board.Finished(i, Verdict(outcomes[i]));
    });
  }
  for (std::thread& thread : threads) thread.join();
  board.Close();
  return outcomes;
}

void PrintOneDevice(const DeviceOutcome& outcome, const FlashInputs& inputs) {
  if (outcome.chipId) std::printf("Chip ID: 0x%08X\n", *outcome.chipId);
  std::printf("Result: 0x%X (last HRESULT 0x%08X)\n%s\n", static_cast<std::uint32_t>(outcome.result),
              static_cast<std::uint32_t>(outcome.lastHr), ClosingSentence(outcome, inputs.image.size()).c_str());
  if (const std::string port = OpenFailureText(outcome); !port.empty()) std::printf("%s\n", port.c_str());
  if (!Succeeded(outcome)) std::printf("\n%s\n", Explanation(outcome).c_str());
}

int RunFlash(const FlashOptions& options, const OutputOptions& output) {
  std::optional<DeviceType> model;
  if (!options.model.empty()) model = ParseModelName(options.model);
  if (!model && options.image.empty()) {
    return Fail(ExitCode::kUsage, "name the model (--model) or the image (--image)");
  }
  // Scanned once: --all takes these, a "\usb\" name maps to one, and they count as monitors.
  const std::vector<MonitorPort> monitors = ScanUsbMonitors();
  const std::vector<DeviceTarget> targets = TargetsOf(options, monitors);
  if (const std::string problem = PortProblem(targets, monitors, options.anyPort); !problem.empty()) {
    return Fail(ExitCode::kUsage, problem);
  }

  FlashInputRequest request;
  request.model = model;
  if (!options.image.empty()) request.image = Absolute(PathFromUtf8(options.image));
  request.folder = Absolute(PathFromUtf8(options.dir.empty() ? "." : options.dir)).lexically_normal();
  request.executableFolder = ExecutableFolder();
  request.force = options.force;
  // The catalogue is found relative to the current folder, as in the program.
  std::error_code ec;
  fs::current_path(request.folder, ec);
  if (ec) return Fail(ExitCode::kFailed, "cannot open folder '" + Utf8Path(request.folder) + "': " + ec.message());
  const InputsOrProblem gathered = GatherFlashInputs(request);
  if (!gathered.inputs) return Fail(gathered.problem.exitCode, gathered.problem.message);
  const FlashInputs& inputs = *gathered.inputs;

  if (targets.empty()) {
    if (!options.json)
      std::printf("No SAM-BA boot monitor found.\n");
    else
      std::puts(R"({"devices":[]})");
    return ExitCode::kNothingToDo;
  }
  if (!options.json) {
    const std::string image = Utf8Path(inputs.imagePath);
    if (inputs.versionText.empty())
      std::printf("Image: %s\n", image.c_str());
    else
      std::printf("Image: %s (version %s)\n", image.c_str(), inputs.versionText.c_str());
    std::printf("Image size: %zu bytes\n", inputs.image.size());
    for (const DeviceTarget& target : targets) {
      if (target.label == target.openName)
        std::printf("Device: %s\n", target.label.c_str());
      else
        std::printf("Device: %s (%s)\n", target.label.c_str(), target.openName.c_str());
    }
    std::fflush(stdout);
  }

  const StopSignals stopSignals;
  const std::vector<DeviceOutcome> outcomes = RunAll(targets, inputs, output);
  const std::string sha256 = Sha256Hex(inputs.image);
  std::vector<UpdateRecord> records;
  for (const DeviceOutcome& outcome : outcomes) records.push_back(RecordOf(outcome, inputs, model, sha256));

  const bool allSucceeded =
      std::all_of(outcomes.begin(), outcomes.end(), [](const DeviceOutcome& o) { return Succeeded(o); });
  if (options.json) {
    std::puts(ResultJson(outcomes, records, inputs.image.size(), options.ports.size() == 1 && !options.all).c_str());
  } else if (outcomes.size() == 1 && !options.all) {
    PrintOneDevice(outcomes.front(), inputs);
  } else {
    std::vector<std::string> explanations;
    for (const DeviceOutcome& outcome : outcomes) {
      std::string explanation =
          Succeeded(outcome) ? ClosingSentence(outcome, inputs.image.size()) : Explanation(outcome);
      if (!outcome.openFailure.empty()) explanation += " (" + outcome.openFailure + ")";
      explanations.push_back(std::move(explanation));
    }
    std::printf("\n%s", SummaryTable(outcomes, explanations).c_str());
  }
  std::fflush(stdout);
  // After the result: a history that cannot be written at once must not hold the result back.
  for (const UpdateRecord& record : records) RecordInHistory(record);

  if (const int signal = StopSignals::Caught(); signal != 0) {
    const bool interrupted = std::any_of(outcomes.begin(), outcomes.end(), [](const DeviceOutcome& o) {
      return o.result == ProgrammingResult::kInterrupted;
    });
    if (interrupted) {
      std::fprintf(stderr,
                   "castorel flash: stopped by %s; the flash may be partly written. Run the same command again to "
                   "complete it.\n",
                   SignalName(signal));
    }
    std::fflush(stderr);
    RaiseWithDefaultAction(signal);
  }
  return allSucceeded ? ExitCode::kDone : ExitCode::kFailed;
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
  AddFolderOption(*flash, options->dir, "Folder holding firmware/ and applets/ (default: the current folder)");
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
