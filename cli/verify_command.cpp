// castorel verify: compares the device's flash with an image, reading only the image's length
// of it. Exit 0 equal, 1 different or not readable; nothing is written to the device.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/firmware_catalogue.h"
#include "cli/support/catalogue_folder.h"
#include "cli/commands.h"
#include "cli/device/device_access.h"
#include "cli/device/device_report.h"
#include "cli/flash/flash_inputs.h"
#include "cli/flash/flash_plan.h"
#include "cli/output/json_output.h"
#include "cli/support/model_option.h"
#include "cli/platform/platform_help.h"
#include "cli/platform/platform_path.h"
#include "cli/platform/terminal_kind.h"
#include "cli/output/text_wrap.h"
#include "common/bounded_file.h"
#include "common/result_codes.h"
#include "common/text_encoding.h"
#include "history/update_history.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {
namespace {

struct VerifyOptions {
  std::string port;
  std::string image;
  std::string model;
  std::string dir;
  bool anyPort = false;
  bool json = false;
  std::string record;  // --record FILE
};

struct Difference {
  std::size_t pages = 0;  // pages of the image's range with at least one byte different
  std::size_t firstOffset = 0;
};

Difference Compare(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& flash) {
  Difference difference;
  std::size_t lastPage = SIZE_MAX;
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (image[i] == flash[i]) continue;
    if (difference.pages == 0) difference.firstOffset = i;
    if (i / chip::kFlashPageBytes != lastPage) {
      lastPage = i / chip::kFlashPageBytes;
      ++difference.pages;
    }
  }
  return difference;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "%s\nRun with --help for more information.\n",
               WrapText("castorel verify: " + message, ProseColumnsOf(2)).c_str());
  return ExitCode::kUsage;
}

// The image named by --image, or the model's current image in DIR; or the exit code after the
// message.
struct ImageChoice {
  std::filesystem::path path;
  std::vector<std::uint8_t> bytes;
  int problem = 0;
};

ImageChoice ChooseImage(const VerifyOptions& options) {
  ImageChoice choice;
  if (!options.image.empty()) {
    std::error_code ec;
    choice.path = PathFromUtf8(options.image);
    if (const std::filesystem::path absolute = std::filesystem::absolute(choice.path, ec); !ec) choice.path = absolute;
  } else {
    std::error_code ec;
    const std::filesystem::path folder = CatalogueFolder(PathFromUtf8(options.dir), ec);
    if (ec) {
      choice.problem = Usage("cannot open folder '" + (options.dir.empty() ? "." : options.dir) + "': " + ec.message());
      return choice;
    }
    FirmwareCatalogue catalogue;
    catalogue.ScanCatalogue(*SystemFileSearchUnder(folder));
    const DeviceType model = *ParseModelName(options.model);
    const Firmware* current = catalogue.CurrentImage(model);
    if (current == nullptr) {
      std::fprintf(stderr, "castorel verify: no %s image in %s\n", ModelName(model).c_str(),
                   NativePatternFolder(folder, model == kDeviceVI640 ? kImages640Pattern : kImages680Pattern).c_str());
      choice.problem = ExitCode::kFailed;
      return choice;
    }
    choice.path = PathFromUtf8(Utf8FromWide(current->file.FullPath()));
  }
  BoundedFile file = ReadBoundedFile(choice.path, kImageReadLimit);
  const std::string name = Utf8Path(choice.path);
  if (file.status == FileReadStatus::kTooLarge) {
    choice.problem = Usage("image '" + name + "' is longer than any NUVRA flash (" +
                           std::to_string(chip::kLargestFlashBytes) + " bytes)");
  } else if (!file.Ok()) {
    choice.problem = Usage("cannot read image '" + name + "': " + file.why);
  } else if (file.bytes.empty()) {
    choice.problem = Usage("image '" + name + "' is empty");
  } else if (file.bytes.size() > static_cast<std::size_t>(chip::kLargestFlashBytes)) {
    choice.problem = Usage("image '" + name + "' is longer than any NUVRA flash (" +
                           std::to_string(chip::kLargestFlashBytes) + " bytes)");
  }
  choice.bytes = std::move(file.bytes);
  return choice;
}

int RunVerify(const VerifyOptions& options, const OutputOptions& output) {
  if (options.image.empty() && options.model.empty()) return Usage("name the image (--image) or the model (--model)");
  const ImageChoice image = ChooseImage(options);
  if (image.problem != 0) return image.problem;

  const std::vector<MonitorPort> monitors = ScanUsbMonitors();
  const std::vector<DeviceTarget> targets = PortTargets({options.port}, false, monitors);
  if (std::string problem = PortTargetsProblem(targets, monitors, options.anyPort); !problem.empty()) {
    return Usage(problem);
  }
  const DeviceTarget& target = targets.front();
  // "result" is the read's code, as for every device; "comparison" what was found.
  const auto deviceJson = [&](std::int32_t code, std::optional<std::uint32_t> chipId, const std::string& openFailure,
                              const char* comparison) {
    Json device = DeviceJson(target, code, chipId, openFailure);
    device["image"] = Utf8Path(image.path);
    device["bytes"] = image.bytes.size();
    device["comparison"] = comparison;
    return device;
  };
  const auto fail = [&](std::int32_t code, const std::string& openFailure, std::optional<std::uint32_t> chipId) {
    if (options.json) {
      std::fputs(
          JsonLine(DevicesEnvelope(Json::array({deviceJson(code, chipId, openFailure, "could_not_read")}))).c_str(),
          stdout);
      std::fflush(stdout);
    }
    std::fputs(DeviceFailureText("castorel verify", target, code, openFailure, chipId, ProseColumnsOf(2)).c_str(),
               stderr);
    return ExitCode::kFailed;
  };

  std::shared_ptr<DeviceRecording> recording;
  if (!options.record.empty()) {
    std::string problem;
    nlohmann::ordered_json fields;
    fields["image_sha256"] = Sha256Hex(image.bytes);
    const auto recorder = SessionRecorder::Create(options.record, false, output.arguments, fields, &problem);
    if (recorder) recording = recorder->Begin(target, &problem);
    if (!recording) return Usage(problem);
  }
  const auto trace = output.verbose ? std::make_shared<TraceLog>() : nullptr;
  DeviceAccess access(target, trace, recording);
  if (const std::int32_t e = access.Open()) return fail(e, access.OpenFailure(), {});
  std::uint32_t chipId = 0;
  const chip::ChipModel* model = nullptr;
  if (const std::int32_t e = IdentifyChip(access, &chipId, &model)) {
    return fail(e, {}, e == ProgrammingResult::kChipNotAccepted ? std::optional(chipId) : std::nullopt);
  }
  if (image.bytes.size() > static_cast<std::size_t>(model->flashBytes)) {
    return Usage("image '" + Utf8Path(image.path) + "' (" + std::to_string(image.bytes.size()) +
                 " bytes) is longer than the " + std::to_string(model->flashBytes) + " bytes of flash of this " +
                 model->name);
  }
  std::vector<std::uint8_t> flash;
  std::int32_t result = DeviceError::kNone;
  {
    ReadProgress progress(ReadProgressMode(output), target.label, image.bytes.size());
    result = access.ReadFlash(image.bytes.size(), flash, [&](std::size_t done) { progress.Update(done); }, {});
  }
  if (result != DeviceError::kNone) return fail(result, {}, chipId);

  const Difference difference = Compare(image.bytes, flash);
  const bool equal = difference.pages == 0;
  if (options.json) {
    Json device = deviceJson(DeviceError::kNone, chipId, {}, equal ? "equal" : "differs");
    if (!equal) {
      device["differing_pages"] = difference.pages;
      device["first_difference"] = difference.firstOffset;
    }
    std::fputs(JsonLine(DevicesEnvelope(Json::array({device}))).c_str(), stdout);
  } else if (equal) {
    std::printf("%s: the flash holds %s (%zu bytes equal)\n", target.label.c_str(), Utf8Path(image.path).c_str(),
                image.bytes.size());
  } else {
    std::printf("%s: the flash differs from %s: %zu page%s of %u bytes, the first difference at offset %zu (0x%zX)\n",
                target.label.c_str(), Utf8Path(image.path).c_str(), difference.pages, difference.pages == 1 ? "" : "s",
                chip::kFlashPageBytes, difference.firstOffset, difference.firstOffset);
  }
  if (std::fflush(stdout) != 0) return ExitCode::kFailed;
  return equal ? ExitCode::kDone : ExitCode::kFailed;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, const OutputOptions& output, int& exitCode) {
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* verify = app.add_subcommand(
      "verify", "Compare the device's flash with an image, reading only the image's length (read only)");
  verify->add_option("--port", options->port, FlashPortHelp())->type_name("PORT")->required();
  auto* image = verify->add_option("--image", options->image, "The image to compare with")->type_name("FILE");
  auto* model = AddModelOption(*verify, options->model, "Compare with this model's current image in DIR");
  image->excludes(model);
  AddFolderOption(*verify, options->dir, "Folder holding firmware/ (default: the current folder)");
  verify->add_flag("--any-port", options->anyPort,
                   "Try a USB serial port whose USB ID is not the boot monitor's (a terminal is still refused)");
  verify->add_flag("--json", options->json,
                   "One JSON object, {\"format\": 1, \"devices\": [one]}; \"comparison\" is equal, differs or "
                   "could_not_read");
  AddRecordOption(*verify, options->record, false);
  verify->callback([options, &output, &exitCode] { exitCode = RunVerify(*options, output); });
}

}  // namespace castorel::cli
