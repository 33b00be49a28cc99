// castorel info: what each device is and holds, read only: the chip, the monitor's version,
// locks, security and GPNVM from the flash controllers, and the catalogue image its flash
// holds (read once, whole). Nothing is written to the device and nothing is run on it.
// --wait waits for the device first, as flash --wait does.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/support/catalogue_folder.h"
#include "cli/commands.h"
#include "cli/device/device_access.h"
#include "cli/device/device_report.h"
#include "cli/device/flash_contents.h"
#include "cli/flash/flash_plan.h"
#include "cli/output/json_output.h"
#include "cli/support/model_option.h"
#include "cli/platform/platform_help.h"
#include "cli/platform/platform_path.h"
#include "cli/platform/terminal_kind.h"
#include "cli/output/text_wrap.h"
#include "cli/flash/wait_for_monitor.h"
#include "common/result_codes.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {
namespace {

struct InfoOptions {
  std::vector<std::string> ports;
  bool all = false;
  std::string dir;
  bool anyPort = false;
  bool json = false;
  bool wait = false;        // --wait given; `waitSeconds` empty waits until stopped
  std::string waitSeconds;  // as given after "--wait="
  std::string record;       // --record FILE, or DIR for several devices
};

struct DeviceInfo {
  DeviceTarget target;
  std::int32_t result = DeviceError::kNone;
  std::string openFailure;
  std::optional<std::uint32_t> chipId;
  const chip::ChipModel* model = nullptr;
  std::string version;  // empty: unknown
  FlashProtection protection;
  FlashContents contents;
};

DeviceInfo InfoOf(const DeviceTarget& target, const std::vector<CatalogueImage>& images, const OutputOptions& output,
                  const std::shared_ptr<TraceLog>& trace, const std::shared_ptr<SessionRecorder>& recorder,
                  bool justAppeared) {
  DeviceInfo info;
  info.target = target;
  std::shared_ptr<DeviceRecording> recording;
  if (recorder) {
    std::string problem;
    recording = recorder->Begin(target, &problem);
    if (!recording)
      std::fprintf(stderr, "castorel info: %s; %s is not recorded\n", problem.c_str(), target.label.c_str());
  }
  DeviceAccess device(target, trace, recording, justAppeared);
  info.result = device.Open();
  info.openFailure = device.OpenFailure();
  if (info.result != DeviceError::kNone) return info;
  std::uint32_t chipId = 0;
  info.result = IdentifyChip(device, &chipId, &info.model);
  if (info.result == DeviceError::kNone || info.result == ProgrammingResult::kChipNotAccepted) info.chipId = chipId;
  // Nothing more is read from a chip the map does not know.
  if (info.result != DeviceError::kNone) return info;
  if ((info.result = device.ReadVersion(&info.version))) return info;
  if ((info.result = ReadFlashProtection(device, *info.model, &info.protection))) return info;
  std::vector<std::uint8_t> flash;
  ReadProgress progress(ReadProgressMode(output), target.label, static_cast<std::size_t>(info.model->flashBytes));
  info.result = device.ReadFlash(static_cast<std::size_t>(info.model->flashBytes), flash,
                                 [&](std::size_t done) { progress.Update(done); }, {});
  if (info.result != DeviceError::kNone) return info;
  info.contents = IdentifyFlash(flash, images, chip::kFlashPageBytes);
  return info;
}

// "0-1, 17, 20-31"
std::string RegionList(const std::vector<std::uint32_t>& regions) {
  if (regions.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < regions.size();) {
    std::size_t j = i;
    while (j + 1 < regions.size() && regions[j + 1] == regions[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(regions[i]);
    if (j > i) text += "-" + std::to_string(regions[j]);
    i = j + 1;
  }
  return text;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

std::string ContentsText(const FlashContents& contents) {
  if (contents.blank) return "blank (every byte 0xFF)\n";
  if (contents.images.empty()) {
    return "no catalogue image\n  " + std::string(12, ' ') + "SHA-256 of the first " +
           std::to_string(contents.usedBytes) + " bytes: " + contents.usedSha256 + "\n";
  }
  std::string text;
  for (std::size_t i = 0; i < contents.images.size(); ++i) {
    const CatalogueImage& image = *contents.images[i];
    if (i > 0) text += "  " + std::string(12, ' ');
    text += image.name + " (" + ModelName(image.model) + " " + image.version + ", " + StandingText(image.standing) +
            ")" + (i + 1 < contents.images.size() ? ", the same bytes as" : "") + "\n";
  }
  text += "  " + std::string(12, ' ') +
          (contents.restBlank ? "the rest of the flash is blank" : "the rest of the flash is not blank") + "\n";
  return text;
}

std::string InfoText(const DeviceInfo& info) {
  char line[256];
  std::string text = info.target.label + "\n";
  const chip::ChipModel& model = *info.model;
  std::snprintf(line, sizeof line, "  %-12s%s, chip ID %s, revision %u\n", "chip", model.name,
                HexWord(*info.chipId).c_str(), ChipRevision(*info.chipId));
  text += line;
  const std::uint32_t pages = static_cast<std::uint32_t>(model.flashBytes) / chip::kFlashPageBytes;
  std::snprintf(line, sizeof line, "  %-12s%d bytes, %u pages of %u bytes, %zu controller%s\n", "flash",
                model.flashBytes, pages, chip::kFlashPageBytes, model.flashControllers,
                model.flashControllers == 1 ? "" : "s");
  text += line;
  std::snprintf(line, sizeof line, "  %-12s%s\n", "monitor", info.version.empty() ? "unknown" : info.version.c_str());
  text += line;
  std::snprintf(line, sizeof line, "  %-12s%s\n", "security", OnOff(info.protection.security));
  text += line;
  std::snprintf(line, sizeof line, "  %-12sbrown-out detector %s, brown-out reset %s\n", "GPNVM",
                OnOff(info.protection.gpnvm & 1u), OnOff(info.protection.gpnvm & 2u));
  text += line;
  std::snprintf(line, sizeof line, "  %-12s%s (of %u)\n", "locked", RegionList(info.protection.locked).c_str(),
                model.lockRegions);
  text += line;
  std::snprintf(line, sizeof line, "  %-12s", "holds");
  return text + line + ContentsText(info.contents);
}

Json ContentsJson(const FlashContents& contents) {
  Json out;
  out["state"] = contents.blank ? "blank" : contents.images.empty() ? "unknown" : "image";
  Json images = Json::array();
  for (const CatalogueImage* image : contents.images) {
    images.push_back({{"path", Utf8Path(image->path)},
                      {"name", image->name},
                      {"model", ModelName(image->model)},
                      {"version", image->version},
                      {"standing", StandingName(image->standing)}});
  }
  out["images"] = std::move(images);
  if (!contents.blank && !contents.images.empty()) out["rest_blank"] = contents.restBlank;
  if (!contents.blank && contents.images.empty()) {
    out["sha256"] = contents.usedSha256;
    out["sha256_bytes"] = contents.usedBytes;
  }
  return out;
}

Json InfoJson(const DeviceInfo& info) {
  Json device = DeviceJson(info.target, info.result, info.chipId, info.openFailure);
  // The rest only of a device read whole.
  if (info.result != DeviceError::kNone) return device;
  const chip::ChipModel& model = *info.model;
  device["revision"] = ChipRevision(*info.chipId);
  device["flash_bytes"] = model.flashBytes;
  device["page_bytes"] = chip::kFlashPageBytes;
  device["pages"] = static_cast<std::uint32_t>(model.flashBytes) / chip::kFlashPageBytes;
  device["flash_controllers"] = model.flashControllers;
  device["lock_regions"] = model.lockRegions;
  device["monitor_version"] = info.version.empty() ? Json(nullptr) : Json(info.version);
  device["security"] = info.protection.security;
  device["gpnvm"] = {{"bits", info.protection.gpnvm},
                     {"brown_out_detector", (info.protection.gpnvm & 1u) != 0},
                     {"brown_out_reset", (info.protection.gpnvm & 2u) != 0}};
  device["locked_regions"] = info.protection.locked;
  device["contents"] = ContentsJson(info.contents);
  return device;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "%s\nRun with --help for more information.\n",
               WrapText("castorel info: " + message, ProseColumnsOf(2)).c_str());
  return ExitCode::kUsage;
}

int NoDevice(bool json, bool timedOut) {
  if (json) {
    std::fputs(JsonLine(DevicesEnvelope(Json::array())).c_str(), stdout);
    std::fflush(stdout);
  } else if (!timedOut) {
    // Nothing to show: a person whose stdout goes to a file must still learn why. A wait that
    // ran out has said so already.
    std::fputs("No SAM-BA boot monitor found.\n", stderr);
  }
  return ExitCode::kNothingToDo;
}

int RunInfo(InfoOptions options, const OutputOptions& output) {
  WaitRequest wait;
  if (options.wait) {
    const WaitLimitOrProblem limit = ParseWaitLimit(options.waitSeconds);
    if (!limit.wait) return Usage(limit.problem);
    wait = {options.ports, *limit.wait};
    // Without ports the device that appears is taken as --all would take it.
    if (options.ports.empty()) options.all = true;
  }
  std::error_code ec;
  const std::filesystem::path folder = CatalogueFolder(PathFromUtf8(options.dir), ec);
  if (ec) return Usage("cannot open folder '" + (options.dir.empty() ? "." : options.dir) + "': " + ec.message());
  std::vector<MonitorPort> monitors = ScanUsbMonitors();
  std::vector<DeviceTarget> targets = PortTargets(options.ports, options.all, monitors);
  if (std::string problem = PortTargetsProblem(targets, monitors, options.anyPort); !problem.empty()) {
    return Usage(problem);
  }
  std::vector<std::string> skipped;
  const std::vector<CatalogueImage> images = LoadCatalogueImages(folder, &skipped);
  for (const std::string& line : skipped) std::fprintf(stderr, "castorel info: %s\n", line.c_str());
  bool justAppeared = false;
  if (options.wait) {
    const bool missing =
        options.all ? targets.empty() : !MissingNow(wait, monitors, WaitSystem::Platform().portPresent).empty();
    if (missing) {
      if (!WaitForMonitors("info", wait)) return NoDevice(options.json, true);
      justAppeared = true;
      // Looked at again: the port checks apply to the device that came.
      monitors = ScanUsbMonitors();
      targets = PortTargets(options.ports, options.all, monitors);
      if (std::string problem = PortTargetsProblem(targets, monitors, options.anyPort); !problem.empty()) {
        return Usage(problem);
      }
    }
  }
  if (targets.empty()) return NoDevice(options.json, false);

  std::shared_ptr<SessionRecorder> recorder;
  if (!options.record.empty()) {
    std::string problem;
    recorder = SessionRecorder::Create(options.record, options.all || options.ports.size() > 1, output.arguments, {},
                                       &problem);
    if (!recorder) return Usage(problem);
  }
  const auto trace = output.verbose ? std::make_shared<TraceLog>() : nullptr;
  Json devices = Json::array();
  bool failed = false;
  bool shown = false;
  for (const DeviceTarget& target : targets) {
    const DeviceInfo info = InfoOf(target, images, output, trace, recorder, justAppeared);
    if (options.json) devices.push_back(InfoJson(info));
    if (info.result != DeviceError::kNone) {
      // On stderr, also beside --json: the person at the terminal learns why.
      failed = true;
      std::fflush(stdout);
      std::fputs(
          DeviceFailureText("castorel info", info.target, info.result, info.openFailure, info.chipId, ProseColumnsOf(2))
              .c_str(),
          stderr);
      std::fflush(stderr);
    } else if (!options.json) {
      std::fputs(((shown ? "\n" : "") + InfoText(info)).c_str(), stdout);
      std::fflush(stdout);
      shown = true;
    }
  }
  if (options.json) std::fputs(JsonLine(DevicesEnvelope(std::move(devices))).c_str(), stdout);
  if (std::fflush(stdout) != 0) return ExitCode::kFailed;
  return failed ? ExitCode::kFailed : ExitCode::kDone;
}

}  // namespace

void AddInfoCommand(CLI::App& app, const OutputOptions& output, int& exitCode) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand(
      "info",
      "Show what each device is and holds: chip, monitor, locks, and the catalogue image in its flash (read only)");
  auto* port = info->add_option("--port", options->ports, FlashPortHelp())->type_name("PORT")->allow_extra_args(false);
  auto* all = info->add_flag("--all", options->all, "Every boot monitor that scan finds");
  port->excludes(all);
  AddFolderOption(*info, options->dir,
                  "Folder whose firmware/ images are compared with the flash (default: the current folder)");
  info->add_flag("--any-port", options->anyPort,
                 "Try a USB serial port whose USB ID is not the boot monitor's (a terminal is still refused)");
  auto* wait =
      info->add_option("--wait", options->waitSeconds,
                       "When no boot monitor is attached (or --port's port is not there), say how to start update mode "
                       "and wait for one, looking twice a second, until stopped or for SECONDS; none in time: exit 3")
          ->expected(0, 1)
          ->type_name("[=SECONDS]");
  AddRecordOption(*info, options->record, true);
  info->add_flag("--json", options->json, "One JSON object: {\"format\": 1, \"devices\": [...]}, every field");
  info->callback([options, wait, &output, &exitCode] {
    options->wait = wait->count() > 0;
    if (options->ports.empty() && !options->all && !options->wait) throw CLI::RequiredError("--port, --all or --wait");
    exitCode = RunInfo(*options, output);
  });
}

}  // namespace castorel::cli
