/*
 * Writes device sessions to recording files, each with a header, the traffic and a final result.
 * SessionRecorder::Create checks the destination and builds the header fields that all sessions
 * share; Begin then makes one file per session, adds the port and start time, and hands out a
 * DeviceRecording. The port wrapper and the device code feed that object, and its destructor
 * writes the end, so a recording is complete only once its last holder lets go.
 */
#include "cli/device/session_record.h"

#include <cstdio>

#include "cli/platform/platform_help.h"
#include "cli/platform/platform_path.h"
#include "cli/platform/session_file.h"
#include "history/update_history.h"

namespace castorel::cli {
namespace {

bool IsPathOption(const std::string& name) {
  return name == "--image" || name == "--dir" || name == "--applet" || name == "--backup" || name == "--record";
}

// Options of the recorded commands that take a value in the next word.
bool TakesValue(const std::string& name) {
  // Must list every option whose value is a separate word. For one missing here,
  // RecordedCommandLine would take the value for the command name or for a path.
  return IsPathOption(name) || name == "--port" || name == "--model" || name == "--size" || name == "--restart-timeout";
}

}  // namespace

DeviceRecording::DeviceRecording(std::unique_ptr<SessionFile> file, std::string name,
                                 const nlohmann::ordered_json& header)
    : m_file(std::move(file)),
      m_name(std::move(name)),
      m_writer([this](std::string_view line) { return m_file->Write(line); }) {
  m_writer.Header(header);
}

DeviceRecording::~DeviceRecording() {
  // The end is written before Failed is asked, so that a failure on this last line is reported
  // too.
  m_writer.End(m_result);
  if (m_writer.Failed()) {
    std::fprintf(stderr, "%s: the recording %s could not be written whole\n", ToolName(), m_name.c_str());
  }
}

void DeviceRecording::ChipId(std::uint32_t chipId) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first chip ID of a session is written. The flag is set under the lock, so of two
    // simultaneous calls just one goes on; the writing itself happens after the lock is released.
    if (m_chipWritten) return;
    m_chipWritten = true;
  }
  m_writer.ChipId(chipId);
}

void DeviceRecording::NoteResult(std::int32_t code) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // The first failing code stays, since later failures often follow from it; 0 means that none has
  // been noted.
  if (m_result == 0) m_result = code;
}

SessionRecorder::SessionRecorder(std::filesystem::path path, bool folder, nlohmann::ordered_json header)
    : m_path(std::move(path)), m_folder(folder), m_header(std::move(header)) {}

std::shared_ptr<SessionRecorder> SessionRecorder::Create(const std::string& path, bool folder,
                                                         const std::vector<std::string>& arguments,
                                                         nlohmann::ordered_json fields, std::string* problem) {
  const std::filesystem::path where = PathFromUtf8(path);
  std::error_code ec;
  if (folder) {
    std::filesystem::create_directories(where, ec);
    if (ec || !std::filesystem::is_directory(where, ec)) {
      *problem = "--record: cannot make the folder '" + path + "'" + (ec ? ": " + ec.message() : std::string());
      // The check for a folder backs up the error code, as the path may name something else that
      // already exists.
      return nullptr;
    }
  } else if (std::filesystem::symlink_status(where, ec).type() != std::filesystem::file_type::not_found) {
    *problem = "--record: '" + path + "' exists; a recording never replaces a file";
    return nullptr;
  }
  nlohmann::ordered_json header;
  header["tool"] = std::string(ToolName()) + " " CASTOREL_VERSION;
  header["system"] = SystemName();
  header["side"] = "host";
  // Reserves the port's place among the ordered keys; Begin fills it in for each session.
  header["port"] = "";
  header["command"] = RecordedCommandLine(arguments);
  // A caller's field with the name of a key above replaces its value but keeps its place.
  for (const auto& [key, value] : fields.items()) header[key] = value;
  return std::shared_ptr<SessionRecorder>(new SessionRecorder(where, folder, std::move(header)));
}

std::shared_ptr<DeviceRecording> SessionRecorder::Begin(const DeviceTarget& target, std::string* problem) {
  // Held while the file name is chosen and the file made, so devices starting in parallel take
  // turns.
  const std::lock_guard<std::mutex> lock(m_mutex);
  std::unique_ptr<SessionFile> file;
  std::filesystem::path made = m_path;
  if (!m_folder) {
    file = CreateSessionFile(m_path, problem);
  } else {
    const std::string utc = UtcNowText();
    // Two sessions of one port within a second get a number.
    for (int n = 1; !file && n <= 100; ++n) {
      // The first try uses the plain label, the next ones "-2", "-3" and so on up to "-100".
      const std::string name =
          TimedPortFileName(utc, target.label + (n == 1 ? std::string() : "-" + std::to_string(n)), ".jsonl");
      made = m_path / PathFromUtf8(name);
      file = CreateSessionFile(made, problem);
      // If the name is still free, the failure was not a clash, and another number would not help.
      if (!file && !std::filesystem::exists(m_path / PathFromUtf8(name))) break;
    }
  }
  if (!file) return nullptr;
  // Works on a copy, so one session's port and start time do not reach the next one's header.
  nlohmann::ordered_json header = m_header;
  header["port"] = target.label;
  header["started_utc"] = UtcNowText();
  return std::make_shared<DeviceRecording>(std::move(file), Utf8Path(made), header);
}

void AddRecordOption(CLI::App& command, std::string& path, bool folderToo) {
  // CLI11 keeps a reference to `path` and fills it during parsing, so the string must live until
  // then.
  command
      .add_option("--record", path,
                  folderToo ? "Write every byte to and from the device, with its time, into FILE (see castorel-sim "
                              "--replay); with several devices (--all, --watch, several --port) a folder, one file per "
                              "device session"
                            : "Write every byte to and from the device, with its time, into FILE (see castorel-sim "
                              "--replay)")
      ->type_name(folderToo ? "FILE|DIR" : "FILE");
}

std::vector<std::string> RecordedCommandLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  if (arguments.empty()) return words;
  // The tool's plain name stands in for the first argument, which may carry the path it was
  // started by.
  words.push_back(ToolName());
  bool commandSeen = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // A lone "-" is not an option and is handled as a positional word.
    if (word.size() > 1 && word.front() == '-') {
      const std::size_t equals = word.find('=');
      const std::string name = word.substr(0, equals);
      if (equals != std::string::npos) {
        // For example, "flash --image=a.bin --port COM3 b.bin" is kept as "flash --image=<path>
        // --port COM3 <path>".
        words.push_back(IsPathOption(name) ? name + "=<path>" : word);
      } else {
        words.push_back(word);
        if (TakesValue(name) && i + 1 < arguments.size()) {
          // Steps over the value, or the next round would treat it as a word of its own.
          ++i;
          words.push_back(IsPathOption(name) ? "<path>" : arguments[i]);
        }
      }
    } else if (!commandSeen) {
      // The first word that is neither an option nor an option's value is taken as the command;
      // every later one is hidden as a path.
      words.push_back(word);
      commandSeen = true;
    } else {
      words.push_back("<path>");
    }
  }
  return words;
}

std::string TimedPortFileName(const std::string& utcText, const std::string& portLabel, const std::string& extension) {
  std::string time;
  for (const char c : utcText) {
    // Colons are not allowed in Windows file names; "10:20:30" becomes "102030".
    if (c != '-' && c != ':') time.push_back(c);
  }
  std::string port;
  for (const char c : portLabel) {
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    // Every other byte becomes '_', and leading '_' and '.' are then dropped: "/dev/ttyACM0" gives
    // "dev_ttyACM0". Different labels can end up the same, which the numbering in Begin does not
    // tell apart from a repeated port.
    port.push_back(keep ? c : '_');
  }
  while (!port.empty() && (port.front() == '_' || port.front() == '.')) port.erase(port.begin());
  // A label with nothing left, such as "///", is replaced by "port".
  return time + "-" + (port.empty() ? "port" : port) + extension;
}

}  // namespace castorel::cli
