#pragma once
// flash --backup: each device's whole flash read in a session of its own before the
// programming run (open, get in step, chip ID checked, read, close), saved as a plain image
// that flash --image puts back. A backup that cannot be made stops the command before the run.

#include <filesystem>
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
};
// `recording` (optional) takes the backup's session as it takes the run's.
BackupAttempt MakeBackup(const std::filesystem::path& file, const DeviceTarget& target, ProgressMode progressMode,
                         const std::function<bool()>& stop, std::shared_ptr<DeviceRecording> recording = nullptr);

// "Backup: <file> of <port> (SHA-256 <hex>)" with its newline.
std::string BackupMadeText(const DeviceTarget& target, const BackupMade& made);

// Reads and saves one backup per target, in order, each named on stdout unless the output is
// `json`; nothing when one fails (the message is on stderr, the files already written stay).
// Stops with the signal's default action on a stop.
// `recordings` (one per target, or empty) take the backups' sessions.
std::optional<std::vector<BackupMade>> MakeBackups(const BackupPlan& plan, const std::vector<DeviceTarget>& targets,
                                                   const OutputOptions& output, bool json,
                                                   const std::vector<std::shared_ptr<DeviceRecording>>& recordings);

}  // namespace castorel::cli
