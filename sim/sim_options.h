#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/chip_models.h"

namespace castorel::sim {

struct SimOptions {
  const ChipModel* model = nullptr;
  std::optional<uint32_t> chipId;
  std::string link;
  bool locked = false;
  uint32_t gpnvm = 0;
  bool secure = false;
  std::string dumpFile;
  std::string reportFile;
  std::optional<uint64_t> dropAfter;
  std::optional<uint64_t> stallAfter;
  std::optional<uint32_t> progErrorPage;
  std::optional<uint64_t> corruptUpload;
  std::string flashImageFile;
  bool realtime = false;
  // Bytes per second taken from the host; 0: as fast as they come.
  uint64_t linkRate = 0;
  // V#'s whole reply in binary mode, escapes decoded; "" answers nothing. Unset: the ROM's own.
  std::optional<std::string> versionReply;
};

// Declares castorel-sim's options on `app`. Parsing fills `options`; a bad command line throws
// a CLI::ParseError that names the option.
void AddSimOptions(CLI::App& app, SimOptions& options);

}  // namespace castorel::sim
