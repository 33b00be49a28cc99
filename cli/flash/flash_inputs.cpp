#include "cli/flash/flash_inputs.h"

#include "catalogue/firmware_catalogue.h"
#include "common/text_encoding.h"
#include "common/bounded_file.h"
#include "cli/support/model_option.h"
#include "cli/output/output_options.h"
#include "cli/platform/platform_path.h"
#include "history/update_history.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

const wchar_t* PatternOf(DeviceType model) { return model == kDeviceVI640 ? kImages640Pattern : kImages680Pattern; }

// The image the user named, unless it is named for the other model; its version when the name
// follows the catalogue's rules, as in the list.
std::optional<FlashProblem> TakeNamedImage(const FlashInputRequest& request, FlashInputs& inputs) {
  const std::optional<DeviceType> namedFor = ModelOfImageName(Utf8Path(request.image.filename()));
  // One model's firmware in the other leaves a device that does not start.
  if (request.model && namedFor && *namedFor != *request.model && !request.force) {
    return FlashProblem{ExitCode::kUsage, "image '" + Utf8Path(request.image) + "' is named for the " +
                                              ModelName(*namedFor) + ", not the " + ModelName(*request.model) +
                                              "; give --force to write it anyway"};
  }
  inputs.imagePath = request.image;
  if (namedFor) {
    if (const auto split = SplitFullPath(WideFromUtf8(Utf8Path(request.image)))) {
      inputs.versionText = Utf8FromWide(ImageVersionText(MakeFirmware(*split)));
    }
  }
  return std::nullopt;
}

// The model's current image in the catalogue of the folder.
std::optional<FlashProblem> TakeCurrentImage(const FlashInputRequest& request, FlashInputs& inputs) {
  FirmwareCatalogue catalogue;
  catalogue.ScanCatalogue(*SystemFileSearchUnder(request.catalogueFolder));
  const Firmware* current = catalogue.CurrentImage(*request.model);
  if (current == nullptr) {
    return FlashProblem{ExitCode::kFailed, "no " + ModelName(*request.model) + " image in " +
                                               NativePatternFolder(request.folder, PatternOf(*request.model)) +
                                               " (looked for " +
                                               NativePattern(request.folder, PatternOf(*request.model)) + ")"};
  }
  inputs.imagePath = PathFromUtf8(Utf8FromWide(current->file.FullPath()));
  inputs.versionText = Utf8FromWide(ImageVersionText(*current));
  return std::nullopt;
}

// The chosen image's bytes, refused when no NUVRA flash could hold them.
std::optional<FlashProblem> ReadImage(FlashInputs& inputs) {
  BoundedFile image = ReadBoundedFile(inputs.imagePath, kImageReadLimit);
  if (image.status == FileReadStatus::kTooLarge) {
    return FlashProblem{ExitCode::kFailed, "image '" + Utf8Path(inputs.imagePath) +
                                               "' is larger than any NUVRA flash (more than " +
                                               std::to_string(kImageReadLimit - 1) + " bytes)"};
  }
  if (!image.Ok())
    return FlashProblem{ExitCode::kFailed, "cannot read image '" + Utf8Path(inputs.imagePath) + "': " + image.why};
  if (image.bytes.empty())
    return FlashProblem{ExitCode::kFailed, "image '" + Utf8Path(inputs.imagePath) + "' is empty"};
  inputs.image = std::move(image.bytes);
  return std::nullopt;
}

// The applet read from `file`, or why it cannot be used.
std::optional<FlashProblem> ReadApplet(const fs::path& file, int exitCode, FlashInputs& inputs) {
  const std::string name = Utf8Path(file);
  BoundedFile applet = ReadBoundedFile(file, kAppletLimit);
  if (applet.status == FileReadStatus::kTooLarge) {
    return FlashProblem{exitCode, "applet '" + name + "' is larger than the " + std::to_string(kAppletLimit) +
                                      " bytes of SRAM it runs in"};
  }
  if (!applet.Ok()) return FlashProblem{exitCode, "cannot read applet '" + name + "': " + applet.why};
  if (applet.bytes.empty()) return FlashProblem{exitCode, "applet '" + name + "' is empty"};
  inputs.appletPath = file;
  inputs.appletSha256 = Sha256Hex(applet.bytes);
  inputs.applet = std::move(applet.bytes);
  return std::nullopt;
}

// The applet --applet names, else the tool's own from the first place it is found.
std::optional<FlashProblem> TakeApplet(const FlashInputRequest& request, FlashInputs& inputs) {
  if (!request.applet.empty()) {
    // A file the user named: anything wrong with it is a usage error.
    std::error_code ec;
    if (!fs::exists(request.applet, ec)) {
      return FlashProblem{ExitCode::kUsage, "--applet '" + Utf8Path(request.applet) + "' does not exist"};
    }
    return ReadApplet(request.applet, ExitCode::kUsage, inputs);
  }
  std::string looked;
  for (const fs::path& candidate : AppletCandidates(request.executableFolder, SystemInstallLayout())) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) {
      looked += (looked.empty() ? "" : ", ") + Utf8Path(candidate);
      continue;
    }
    return ReadApplet(candidate, ExitCode::kFailed, inputs);
  }
  if (looked.empty())
    return FlashProblem{ExitCode::kFailed, "no flash applet found (the tool's own folder is not known)"};
  return FlashProblem{ExitCode::kFailed,
                      "no flash applet found (looked for " + looked + "; --applet FILE names another)"};
}

}  // namespace

InputsOrProblem GatherFlashInputs(const FlashInputRequest& request) {
  FlashInputs inputs;
  std::optional<FlashProblem> problem =
      request.image.empty() ? TakeCurrentImage(request, inputs) : TakeNamedImage(request, inputs);
  if (!problem) problem = ReadImage(inputs);
  if (!problem) problem = TakeApplet(request, inputs);
  if (problem) return {std::nullopt, *problem};
  return {std::move(inputs), {0, {}}};
}

}  // namespace castorel::cli
