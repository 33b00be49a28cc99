#pragma once
// --record: every byte a command sends to a device and reads from it, with its time, into a
// session recording (common/session_recording.h), one file per device session. The monitor
// trace's port wrapper feeds it; the commands add the chip ID and the result.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/device/device_target.h"
#include "common/session_recording.h"

namespace castorel::cli {

class SessionFile;

// One device's session in its file: the header is written when it begins, the trailer with
// the result when the last holder lets go (a crash writes none: the recording is cut short).
// A file that could not be written whole is said on stderr then.
class DeviceRecording {
 public:
  DeviceRecording(std::unique_ptr<SessionFile> file, std::string name, const nlohmann::ordered_json& header);
  ~DeviceRecording();
  DeviceRecording(const DeviceRecording&) = delete;
  DeviceRecording& operator=(const DeviceRecording&) = delete;

  recording::RecordingWriter& Writer() { return m_writer; }
  // Written the first time only.
  void ChipId(std::uint32_t chipId);
  // The first failing code stays the session's result.
  void NoteResult(std::int32_t code);

 private:
  std::unique_ptr<SessionFile> m_file;
  std::string m_name;
  recording::RecordingWriter m_writer;
  std::mutex m_mutex;
  bool m_chipWritten = false;
  std::int32_t m_result = 0;
};

// What --record names for one command: a file for a command on one device, a folder (made when
// missing) where it may meet several (--all, --watch, several --port), holding one file per
// device session named by its start time and its port.
class SessionRecorder {
 public:
  // `fields` go into every header after the tool's own (tool, system, side, port, command).
  // nullptr with `problem` set when the file already exists or the folder cannot be made.
  static std::shared_ptr<SessionRecorder> Create(const std::string& path, bool folder,
                                                 const std::vector<std::string>& arguments,
                                                 nlohmann::ordered_json fields, std::string* problem);

  // The recording of a session with `target`; nullptr with `problem` set when its file cannot
  // be created.
  std::shared_ptr<DeviceRecording> Begin(const DeviceTarget& target, std::string* problem);

 private:
  SessionRecorder(std::filesystem::path path, bool folder, nlohmann::ordered_json header);

  std::filesystem::path m_path;
  bool m_folder;
  nlohmann::ordered_json m_header;
  std::mutex m_mutex;
};

// Adds --record to `command`.
void AddRecordOption(CLI::App& command, std::string& path, bool folderToo);

// The command line as a header shows it: the tool's name without its folder, and in place of
// every path of the user's (--image, --dir, --applet, --backup, --record, a command's FILE)
// "<path>", since such paths may say more about the user than about the device.
std::vector<std::string> RecordedCommandLine(const std::vector<std::string>& arguments);

// "20270102T164507Z-dev_ttyACM0.jsonl": the time without characters a file name may not hold,
// and the port with everything but letters, digits, '-' and '.' made '_', then `extension`.
std::string TimedPortFileName(const std::string& utcText, const std::string& portLabel, const std::string& extension);

}  // namespace castorel::cli
