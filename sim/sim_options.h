#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/chip_models.h"

namespace castorel::sim {

struct SimOptions {
  const ChipModel* model = nullptr;
  std::optional<uint32_t> chip_id;
  std::string link;
  bool locked = false;
  std::string dump_file;
  std::string report_file;
  std::optional<uint64_t> drop_after;
  std::optional<uint64_t> stall_after;
  std::optional<uint32_t> prog_error_page;
  std::string flash_image_file;
  bool realtime = false;
  // Bytes per second taken from the host; 0: as fast as they come.
  uint64_t link_rate = 0;
};

// Declares castorel-sim's options on `app`. Parsing fills `options`; a bad command line throws
// a CLI::ParseError that names the option.
void add_sim_options(CLI::App& app, SimOptions& options);

}  // namespace castorel::sim
