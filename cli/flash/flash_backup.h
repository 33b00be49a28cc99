#pragma once
// flash --backup: each device's whole flash read in a session of its own before the
// programming run (open, get in step, chip ID checked, read, close), saved as a plain image
// that flash --image puts back. A backup that cannot be made stops the command before the run.

#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/device/session_record.h"
#include "cli/flash/device_run.h"
#include "cli/output/output_options.h"
#include "cli/output/progress_mode.h"

namespace castorel::cli {

struct BackupPlan {
  bool intoFolder = false;     // several devices: one file each in this folder
  std::filesystem::path path;  // the file, or the folder
};

// Checked before any port opens: one device (`single`) needs a new file, several an existing
// folder; PATH may not be the image. Why not, or empty.
std::string BackupPathProblem(const std::filesystem::path& path, bool single, const std::filesystem::path& image,
                              BackupPlan* plan);

// "20270102T164507Z-dev_ttyACM0.bin", named as recordings are (TimedPortFileName).
std::string BackupFileName(const std::string& utcText, const std::string& portLabel);

struct BackupMade {
  std::filesystem::path file;
  std::string sha256;
};

// One device's backup read and saved to `file`, or why not: `problem` a sentence (the device's
// failure text beside it when the read failed); `stopped` when `stop` ended the read.
struct BackupAttempt {
  std::optional<BackupMade> made;
  std::string problem;
  std::string failureText;
  bool stopped = false;
  std::int32_t result = 0;  // the read's code when the read failed
  std::optional<std::uint32_t> chipId;
  std::string openFailure;
};
// `recording` (optional) takes the backup's session as it takes the run's.
BackupAttempt MakeBackup(const std::filesystem::path& file, const DeviceTarget& target, ProgressMode progressMode,
                         const std::function<bool()>& stop, std::shared_ptr<DeviceRecording> recording = nullptr,
                         bool justAppeared = false);

// The problem with the device's reason, for the JSON and the station's line: "the backup of
// /dev/ttyACM0 could not be read (the device did not answer in time)".
std::string BackupFailureReason(const BackupAttempt& attempt);

// "Backup: <file> of <port> (SHA-256 <hex>)" with its newline.
std::string BackupMadeText(const DeviceTarget& target, const BackupMade& made);

// The backups of a flash command: one per target while each succeeds.
struct BackupRound {
  std::vector<BackupMade> made;         // of the first targets, in order
  std::optional<BackupAttempt> failed;  // of the next target, when one failed or was stopped
  int signal = 0;                       // the stop signal that ended the round, if one did
};

// Reads and saves one backup per target, in order, each named on stdout unless the output is
// `json`, until one fails (the message on stderr; the files already written stay) or a stop.
// `recordings` (one per target, or empty) take the backups' sessions.
BackupRound MakeBackups(const BackupPlan& plan, const std::vector<DeviceTarget>& targets, const OutputOptions& output,
                        bool json, const std::vector<std::shared_ptr<DeviceRecording>>& recordings,
                        bool justAppeared = false);

}  // namespace castorel::cli
