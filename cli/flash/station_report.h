#pragma once
// What station mode (flash --watch) prints: a line per finished device, the tally of the
// station so far, and the summary at its end, as text and as JSON Lines.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "cli/flash/device_run.h"
#include "history/update_history.h"

namespace castorel::cli {

struct StationTally {
  std::size_t done = 0;         // result success (and back as its model, when that is required)
  std::size_t failed = 0;       // any other result but an interrupted run
  std::size_t interrupted = 0;  // stopped at a safe point by a stop signal
  std::size_t inProgress = 0;
  std::size_t waiting = 0;  // finished and still attached: flashed again only once unplugged

  // `restartMissing`: written, but required to come back as its model and not seen so.
  void Count(const DeviceOutcome& outcome, bool restartMissing = false);
  std::size_t Finished() const { return done + failed + interrupted; }
  // Every device finished well; a station stopped with nothing finished counts as that.
  bool AllWell() const { return failed == 0 && interrupted == 0; }
};

// "done", "not reset", "failed 0xF003", "interrupted": the result word of the line.
std::string StationVerdict(const DeviceOutcome& outcome);

// time, port, chip ID, image, result, restart, seconds, two blanks apart, with its newline:
// "2027-01-02T17:05:00Z  /dev/ttyACM0  0x270B0940  VI640_2_0_0.bin  done  restart confirmed  4.2s"
std::string StationDeviceLine(const DeviceOutcome& outcome, const UpdateRecord& record);

// The line of a device whose backup failed, so that it was not written: its chip ID "-", its
// result "backup failed", and at its end why (the outcome's backupError).
std::string StationBackupFailedLine(const DeviceOutcome& outcome, const std::filesystem::path& image);

// "Station: 3 done, 1 failed, 2 in progress, 1 waiting to be unplugged"; interrupted runs count
// as failed here.
std::string StationTallyText(const StationTally& tally);

// The last lines of a station stopped by `stoppedBy` ("SIGINT"), with a newline.
std::string StationSummaryText(const StationTally& tally, const std::string& stoppedBy,
                               std::chrono::duration<double> ran);

// {"format": 2, "summary": {...}} as one line: the last line of --watch --json.
std::string StationSummaryJson(const StationTally& tally, const std::string& stoppedBy, const std::string& startedUtc,
                               const std::string& endedUtc, std::chrono::duration<double> ran);

}  // namespace castorel::cli
