/*
 * Turns the parsed flash options into a FlashPlan, or into an exit code and message. PlanFlash
 * scans for monitors once, resolves the ports against that scan, checks them, then makes the paths
 * absolute and has GatherFlashInputs read the image and applet. The first problem ends the work,
 * so later steps may count on what earlier ones settled. PortTargets and PortTargetsProblem offer
 * the same naming and checking of ports without a plan.
 */
#include "cli/flash/flash_plan.h"

#include "cli/platform/platform_help.h"

#include <system_error>

#include "cli/support/catalogue_folder.h"
#include "cli/platform/executable_folder.h"
#include "cli/support/model_option.h"
#include "cli/platform/platform_path.h"
#include "cli/platform/terminal_width.h"
#include "monitor/system_folders.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

fs::path Absolute(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  // A failure gives back the path as it was, not an empty one.
  return ec ? path : absolute;
}

PlanOrProblem Problem(int exitCode, std::string message) {
  PlanOrProblem out;
  out.problem = {exitCode, std::move(message)};
  return out;
}

// The devices named on the command line, or found by a scan, each named by its path: a
// "\usb\ARMn" name from scan is looked up, and a relative path (a simulator's link) is made
// absolute.
std::vector<DeviceTarget> TargetsOf(const FlashOptions& options, const std::vector<MonitorPort>& monitors) {
  std::vector<DeviceTarget> targets;
  // --all wins over named ports: options.ports is not looked at. An empty scan gives an empty
  // list, which is no error here.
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
std::string PortProblem(const std::vector<DeviceTarget>& targets, PortCheckSystem system, bool anyPort) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // Each target is compared with the ones before it, so a pair is seen once: the third is held
    // against the first and second. Equal labels are one name repeated; different labels with
    // equal keys are two names of one device.
    for (std::size_t j = 0; j < i; ++j) {
      if (targets[i].label == targets[j].label) return "--port " + targets[i].label + " is given twice";
      if (DeviceKey(targets[i].openName) == DeviceKey(targets[j].openName)) {
        return "--port " + targets[j].label + " and --port " + targets[i].label + " name the same device";
      }
    }
  }
  for (const DeviceTarget& target : targets) {
    if (std::string refusal = PortRefusal(target.openName, system, anyPort); !refusal.empty()) return refusal;
  }
  return {};
}

ProgressMode ModeFor(const OutputOptions& output) {
  // Quiet is tested first and so wins over verbose. The 2 below is the descriptor of stderr.
  if (output.quiet) return ProgressMode::kQuiet;
  // Trace lines and a redrawn block would overwrite each other.
  if (output.verbose || !TakesLiveProgress(2)) return ProgressMode::kLines;
  return ProgressMode::kLive;
}

}  // namespace

FlashSurroundings FlashSurroundings::System() {
  FlashSurroundings surroundings;
  surroundings.scanMonitors = ScanUsbMonitors;
  surroundings.executableFolder = ExecutableFolder();
  surroundings.portSystem.sysfsRoot = SysfsRoot();
  surroundings.usbLocationOf = PortUsbLocation;
  return surroundings;
}

PlanOrProblem PlanFlash(const FlashOptions& options, const OutputOptions& output,
                        const FlashSurroundings& surroundings) {
  std::optional<DeviceType> model;
  if (!options.model.empty()) model = ParseModelName(options.model);
  // One of the two must be there: with no image named, TakeCurrentImage dereferences the model to
  // find its current image.
  if (!model && options.image.empty()) {
    return Problem(ExitCode::kUsage, "name the model (--model) or the image (--image)");
  }
  // Scanned once: --all takes these, a "\usb\" name maps to one, and they count as monitors.
  const std::vector<MonitorPort> monitors = surroundings.scanMonitors();
  std::vector<DeviceTarget> targets = TargetsOf(options, monitors);
  // A copy, since surroundings is const and the scanned monitor paths are added to it.
  PortCheckSystem portSystem = surroundings.portSystem;
  for (const MonitorPort& monitor : monitors) portSystem.monitorPorts.push_back(monitor.path);
  if (std::string problem = PortProblem(targets, std::move(portSystem), options.anyPort); !problem.empty()) {
    return Problem(ExitCode::kUsage, std::move(problem));
  }
  if (options.requireRestart) {
    for (const DeviceTarget& target : targets) {
      // An unset usbLocationOf is refused like a port without a location; testing it first also
      // avoids calling an empty function.
      if (!surroundings.usbLocationOf || !surroundings.usbLocationOf(target.openName)) {
        return Problem(ExitCode::kUsage, "--require-restart: " + target.label + " is no port of a USB device (" +
                                             PortsWithoutUsbText() +
                                             "), so its restart cannot be seen; leave out --require-restart for it");
      }
    }
  }

  FlashInputRequest request;
  request.model = model;
  // Left empty when no image is named: the empty path is what sends GatherFlashInputs to the
  // catalogue.
  if (!options.image.empty()) request.image = Absolute(PathFromUtf8(options.image));
  // lexically_normal removes dot parts without asking the file system: run in /work, --dir
  // fw/../img becomes /work/img.
  request.folder = Absolute(PathFromUtf8(options.dir.empty() ? "." : options.dir)).lexically_normal();
  request.executableFolder = surroundings.executableFolder;
  if (!options.applet.empty()) request.applet = Absolute(PathFromUtf8(options.applet));
  request.force = options.force;
  std::error_code ec;
  request.catalogueFolder = CatalogueFolder(request.folder, ec);
  if (ec) return Problem(ExitCode::kFailed, "cannot open folder '" + Utf8Path(request.folder) + "': " + ec.message());
  InputsOrProblem gathered = GatherFlashInputs(request);
  if (!gathered.inputs) return Problem(gathered.problem.exitCode, std::move(gathered.problem.message));

  FlashPlan plan;
  plan.targets = std::move(targets);
  plan.inputs = std::move(*gathered.inputs);
  plan.model = model;
  plan.json = options.json;
  // Counts what was asked for, not what was found: --all with one device attached is still not
  // single.
  plan.single = !options.all && options.ports.size() == 1;
  plan.progress = ModeFor(output);
  plan.trace = output.verbose;
  plan.restart = RestartWatchRequest::FromSettings();
  // Has to follow FromSettings, whose result replaces the whole struct. confirm is then set in
  // every case, limit only when a timeout was given.
  plan.restart.confirm = !options.noConfirm;
  if (options.restartTimeout) plan.restart.limit = *options.restartTimeout;
  plan.requireRestart = options.requireRestart;
  plan.expectedModel = model;
  // Needed only for a named image without --model. When both are given the model counts, even if
  // --force let in an image named for the other one.
  if (!plan.expectedModel) plan.expectedModel = ModelOfImageName(Utf8Path(plan.inputs.imagePath.filename()));
  PlanOrProblem out;
  out.plan = std::move(plan);
  return out;
}

// Only ports and all are set, as TargetsOf reads nothing else from the options.
std::vector<DeviceTarget> PortTargets(const std::vector<std::string>& ports, bool all,
                                      const std::vector<MonitorPort>& monitors) {
  FlashOptions options;
  options.ports = ports;
  options.all = all;
  return TargetsOf(options, monitors);
}

// Give it the scan that PortTargets was given, so that paths found there also count as monitors in
// the check.
std::string PortTargetsProblem(const std::vector<DeviceTarget>& targets, const std::vector<MonitorPort>& monitors,
                               bool anyPort) {
  PortCheckSystem portSystem;
  for (const MonitorPort& monitor : monitors) portSystem.monitorPorts.push_back(monitor.path);
  return PortProblem(targets, std::move(portSystem), anyPort);
}

}  // namespace castorel::cli
