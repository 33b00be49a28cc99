#include "sim/sim_report.h"

#include <bit>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

#include "sim/hex_text.h"

namespace castorel::sim {

namespace {

void write_file_atomically(const std::string& path, const char* data, size_t size) {
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot replace " + path);
  }
}

}  // namespace

std::string format_report(Chip& chip) {
  const DeviceStats& s = chip.stats();
  unsigned locked_regions = 0;
  for (uint32_t i = 0; i < chip.controller_count(); ++i)
    locked_regions += std::popcount(chip.controller(i).lock_bits());
  const auto seconds = [](std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); };
  // Kept in this order: people read the report too.
  nlohmann::ordered_json report;
  report["chip"] = chip.model().name;
  report["chip_id"] = hex32(chip.chip_id());
  report["commands"] = s.commands;
  report["bytes_in"] = s.bytes_in;
  report["bytes_out"] = s.bytes_out;
  report["go_runs"] = s.go_runs;
  report["go_failures"] = s.go_failures;
  report["pages_programmed"] = s.pages_programmed;
  report["pages_erased"] = s.pages_erased;
  report["erase_all"] = s.erase_all;
  report["lock_bit_changes"] = s.lock_bit_changes;
  report["locked_regions"] = locked_regions;
  report["flash_errors"] = s.flash_errors;
  report["resets"] = s.resets;
  report["disconnects"] = s.disconnects;
  report["realtime"] = chip.clock().realtime();
  report["virtual_seconds"] = chip.clock().seconds();
  report["device_seconds"] = seconds(s.session_time());
  report["round_trips"] = s.round_trips;
  report["round_trip_seconds"] = seconds(s.round_trips * kReplyRoundTrip);
  report["transfer_seconds"] = seconds(s.transfer_time);
  report["flash_busy_seconds"] = seconds(s.flash_busy_time);
  return report.dump(2) + "\n";
}

void write_report(const std::string& path, Chip& chip) {
  const std::string text = format_report(chip);
  write_file_atomically(path, text.data(), text.size());
}

void write_flash_dump(const std::string& path, std::span<const uint8_t> flash) {
  write_file_atomically(path, reinterpret_cast<const char*>(flash.data()), flash.size());
}

}  // namespace castorel::sim
