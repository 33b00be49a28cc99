/*
 * Turns a chip's counters into a JSON report and writes reports and flash dumps to disk. Both go
 * through WriteFileAtomically, which fills a temporary file and renames it over the target, so
 * that a program reading the target sees the old content or the new, never a part.
 */
#include "sim/sim_report.h"

#include <bit>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

#include "sim/hex_text.h"

namespace castorel::sim {

void WriteFileAtomically(const std::string& path, const char* data, size_t size) {
  // Placed beside the target because rename works only within one file system; the process ID
  // keeps two simulators writing the same path apart.
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    // Closed before the test, since closing flushes the last bytes: a full disk may show only
    // then. A file that could not be opened is caught by the same test.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot replace " + path);
  }
}

std::string FormatReport(Chip& chip) {
  const DeviceStats& s = chip.Stats();
  unsigned lockedRegions = 0;
  // Adds the set bits of each controller: lock bits 0x3 and 0x1 make 3 locked regions.
  for (uint32_t i = 0; i < chip.ControllerCount(); ++i) lockedRegions += std::popcount(chip.Controller(i).LockBits());
  const auto seconds = [](std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); };
  // Kept in this order: people read the report too.
  nlohmann::ordered_json report;
  report["chip"] = chip.Model().name;
  report["chip_id"] = Hex32(chip.ChipId());
  report["commands"] = s.commands;
  report["bytes_in"] = s.bytesIn;
  report["bytes_out"] = s.bytesOut;
  report["go_runs"] = s.goRuns;
  report["go_failures"] = s.goFailures;
  report["pages_programmed"] = s.pagesProgrammed;
  report["pages_erased"] = s.pagesErased;
  report["erase_all"] = s.eraseAll;
  report["lock_bit_changes"] = s.lockBitChanges;
  report["locked_regions"] = lockedRegions;
  report["flash_errors"] = s.flashErrors;
  report["resets"] = s.resets;
  report["disconnects"] = s.disconnects;
  report["realtime"] = chip.Clock().Realtime();
  report["virtual_seconds"] = chip.Clock().Seconds();
  report["device_seconds"] = seconds(s.SessionTime());
  report["round_trips"] = s.roundTrips;
  // Worked out as the number of round trips times a fixed cost for each, not summed from measured
  // times.
  report["round_trip_seconds"] = seconds(s.roundTrips * kReplyRoundTrip);
  report["transfer_seconds"] = seconds(s.transferTime);
  report["flash_busy_seconds"] = seconds(s.flashBusyTime);
  report["core_cycles"] = s.coreCycles;
  report["core_seconds"] = seconds(s.coreTime);
  return report.dump(2) + "\n";
}

void WriteReport(const std::string& path, Chip& chip) {
  const std::string text = FormatReport(chip);
  WriteFileAtomically(path, text.data(), text.size());
}

void WriteFlashDump(const std::string& path, std::span<const uint8_t> flash) {
  WriteFileAtomically(path, reinterpret_cast<const char*>(flash.data()), flash.size());
}

}  // namespace castorel::sim
