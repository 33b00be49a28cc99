#pragma once
// The per-user update history: one JSON object per line, one line per programming run of the
// command-line tool. Castorel.exe writes none.
//
// JSON fields of one record (ToJson writes them all; FromJson requires all but the optional ones,
// which lines written before them lack):
//   "time"           text   UTC time of the run's end, "2026-12-16T02:45:07Z"
//   "tool"           text   "castorel", the tool that made the run (on both systems)
//   "tool_version"   text   the tool's version, "3.0.0.0"
//   "model"          text   "VI640" or "VI680" (empty when not known)
//   "image_file"     text   full path of the image, UTF-8, in the platform's own form (empty
//                           when there was none)
//   "image_size"     number bytes in the image the run was given (0 when none)
//   "image_sha256"   text   SHA-256 of those bytes, 64 lower-case hex digits (empty when none)
//   "image_version"  text   the image's version text, "3.1.2"
//   "applet_file"    text   full path of the flash applet uploaded, UTF-8 (empty when none was
//                           used; optional on reading: older records have neither applet field)
//   "applet_sha256"  text   SHA-256 of the applet's bytes, as image_sha256 (optional likewise)
//   "device"         text   the boot monitor's device name
//   "chip_id"        number the chip ID register as read, or null when it was not read
//   "result"         number the run's result code, signed 32-bit (0 is success)
//   "last_hresult"   number the run's last HRESULT as an unsigned 32-bit value
//   "explanation"    text   the plain-language explanation of the result
//   "duration_s"     number seconds the run took, the wait for the restart not counted
//   "restart"        text   whether the device came back as a model after the reset:
//                           "confirmed", "not seen" or "not checked" (absent: "not checked")
//   "restart_s"      number seconds from the reset to its return, or the limit waited when not
//                           seen; null when not checked
//   "restart_model"  text   the model it came back as, "VI640" or "VI680"; null unless confirmed
//   "device_check"   text   the device's own checksum of its flash against the image's:
//                           "matched", "differs" or "not done" (absent: "not done")
//   "image_crc32"    number CRC-32 of the image; null when the check was not begun
//   "device_crc32"   number the device's CRC-32 of the image's range; null when it was not
//                           asked (a run that sent no chunk checked each page before instead)
//   "chunks_skipped" number chunks left out as the device held them already (absent: 0)
// Present only when the run made a backup of the flash first (older records have neither):
//   "backup_file"    text   full path of the backup, UTF-8
//   "backup_sha256"  text   SHA-256 of the backup's bytes

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/hresult.h"

namespace castorel {

struct UpdateRecord {
  std::string time;
  std::string tool;
  std::string toolVersion;
  std::string model;
  std::string imageFile;
  std::uint64_t imageSize = 0;
  std::string imageSha256;
  std::string imageVersion;
  std::string appletFile;
  std::string appletSha256;
  std::string deviceName;
  std::optional<std::uint32_t> chipId;
  std::int32_t result = 0;
  HResult lastHr = kSOk;
  std::string explanation;
  double durationSeconds = 0.0;
  std::string backupFile;  // empty: no backup
  std::string backupSha256;
  std::string restart = "not checked";
  std::optional<double> restartSeconds;
  std::string restartModel;  // empty unless confirmed
  std::string deviceCheck = "not done";
  std::optional<std::uint32_t> imageCrc32;
  std::optional<std::uint32_t> deviceCrc32;
  std::uint32_t chunksSkipped = 0;

  bool operator==(const UpdateRecord&) const = default;
};

nlohmann::json ToJson(const UpdateRecord& record);
// Throws nlohmann::json::exception when a field is missing or of the wrong type.
UpdateRecord FromJson(const nlohmann::json& json);

// Appends the record as one line, creating the folder and the file when needed. Only a regular
// file is written: a FIFO or a device there is refused without waiting on it. Returns false
// (and why, when `why` is given) when it could not; never throws, so a history that cannot be
// written never fails an update.
bool AppendHistory(const std::filesystem::path& file, const UpdateRecord& record, std::string* why = nullptr) noexcept;

// A record is a few hundred bytes; a longer line is no record of ours.
constexpr std::size_t kHistoryLineLimit = 64 * 1024;

struct HistoryContents {
  std::vector<UpdateRecord> records;  // in the order written
  std::size_t skippedLong = 0;        // lines longer than the limit
  std::size_t skippedDamaged = 0;     // lines that are not a whole record
  std::string problem;                // why the file could not be read (not a regular file, ...)
};

// The records of a regular file; other lines are skipped and counted. A missing file is an
// empty history; a FIFO or a device is not read at all. With `last` above 0 only the last
// `last` records, read from the end of the file (the lines skipped are counted among those
// looked at).
HistoryContents ReadHistory(const std::filesystem::path& file, std::size_t lineLimit = kHistoryLineLimit,
                            std::size_t last = 0);

// One line of the file as a record; nullopt for one that is no whole record.
std::optional<UpdateRecord> RecordOfLine(const std::string& line);

// A blank line, which is no record and no damage either.
bool IsBlankHistoryLine(const std::string& line);

// Where this user's history lives: %LOCALAPPDATA%\Castorel\history.jsonl on Windows,
// $XDG_STATE_HOME/castorel/history.jsonl (default ~/.local/state) elsewhere. Empty when the
// system names no such folder.
std::filesystem::path DefaultHistoryPath();

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

// A UTC time as "YYYY-MM-DDTHH:MM:SSZ" (ISO 8601), to the second.
std::string UtcText(std::chrono::system_clock::time_point time);
// The current UTC time in that form.
std::string UtcNowText();

// Castorel's version as the tools record it, "3.0.0.0".
std::string ToolVersionText();

}  // namespace castorel
