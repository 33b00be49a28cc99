#pragma once
// Everything a flash run needs from files, found and read before any device is opened: a
// missing or unsuitable image or applet must never cost the user a trip into update mode.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/device_type.h"
#include "cli/flash/applet_search.h"
#include "common/chip_map.h"

namespace castorel::cli {

// A 512 KB chip's flash plus one byte: an image one byte too large for the larger chip still
// reaches the run's own size check; a larger file is refused before the device is touched.
constexpr std::size_t kImageReadLimit = chip::kLargestFlashBytes + 1;
// The applet runs from SRAM between its load address and the end.
constexpr std::size_t kAppletLimit = chip::kAppletMaxBytes;

struct FlashInputRequest {
  std::optional<DeviceType> model;
  std::filesystem::path image;             // empty: the model's current image in `folder`
  std::filesystem::path folder;            // absolute: firmware/ below it, as the user named it
  std::filesystem::path catalogueFolder;   // `folder` as the system spells it: the catalogue is scanned there
  std::filesystem::path executableFolder;  // the tool's real folder: its own applet is found from there
  std::filesystem::path applet;            // empty: the tool's own; else the file --applet named (absolute)
  bool force = false;
};

struct FlashInputs {
  std::filesystem::path imagePath;
  std::string versionText;  // empty for an image named on the command line
  std::vector<std::uint8_t> image;
  std::filesystem::path appletPath;
  std::vector<std::uint8_t> applet;
  std::string appletSha256;
};

// Why a flash run cannot start: the tool's exit code and the message for stderr.
struct FlashProblem {
  int exitCode;
  std::string message;
};

// The inputs, or what is wrong with them. Changes no state outside, the current folder
// included.
struct InputsOrProblem {
  std::optional<FlashInputs> inputs;
  FlashProblem problem{0, {}};
};
InputsOrProblem GatherFlashInputs(const FlashInputRequest& request);

}  // namespace castorel::cli
