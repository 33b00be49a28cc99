#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws UsageError with a message that names the offending argument.
SimOptions parse_sim_options(const std::vector<std::string>& args);
extern const char* const kSimUsage;

}  // namespace castorel::sim
