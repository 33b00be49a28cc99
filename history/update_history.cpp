#include "history/update_history.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "history/history_file.h"

namespace castorel {

nlohmann::json ToJson(const UpdateRecord& record) {
  nlohmann::json json = {
      {"time", record.time},
      {"tool", record.tool},
      {"tool_version", record.toolVersion},
      {"model", record.model},
      {"image_file", record.imageFile},
      {"image_size", record.imageSize},
      {"image_sha256", record.imageSha256},
      {"image_version", record.imageVersion},
      {"applet_file", record.appletFile},
      {"applet_sha256", record.appletSha256},
      {"device", record.deviceName},
      {"chip_id", nullptr},
      {"result", record.result},
      {"last_hresult", static_cast<std::uint32_t>(record.lastHr)},
      {"explanation", record.explanation},
      {"duration_s", record.durationSeconds},
      {"restart", record.restart},
      {"restart_s", nullptr},
      {"restart_model", nullptr},
      {"device_check", record.deviceCheck},
      {"image_crc32", nullptr},
      {"device_crc32", nullptr},
      {"chunks_skipped", record.chunksSkipped},
  };
  if (record.imageCrc32) json["image_crc32"] = *record.imageCrc32;
  if (record.deviceCrc32) json["device_crc32"] = *record.deviceCrc32;
  if (record.chipId) json["chip_id"] = *record.chipId;
  if (!record.backupFile.empty()) {
    json["backup_file"] = record.backupFile;
    json["backup_sha256"] = record.backupSha256;
  }
  if (record.restartSeconds) json["restart_s"] = *record.restartSeconds;
  if (!record.restartModel.empty()) json["restart_model"] = record.restartModel;
  return json;
}

UpdateRecord FromJson(const nlohmann::json& json) {
  UpdateRecord record;
  json.at("time").get_to(record.time);
  json.at("tool").get_to(record.tool);
  json.at("tool_version").get_to(record.toolVersion);
  json.at("model").get_to(record.model);
  json.at("image_file").get_to(record.imageFile);
  json.at("image_size").get_to(record.imageSize);
  json.at("image_sha256").get_to(record.imageSha256);
  json.at("image_version").get_to(record.imageVersion);
  // Records written before the applet was recorded have neither field.
  record.appletFile = json.value("applet_file", std::string());
  record.appletSha256 = json.value("applet_sha256", std::string());
  json.at("device").get_to(record.deviceName);
  const auto& chipId = json.at("chip_id");
  if (!chipId.is_null()) record.chipId = chipId.get<std::uint32_t>();
  json.at("result").get_to(record.result);
  record.lastHr = static_cast<HResult>(json.at("last_hresult").get<std::uint32_t>());
  json.at("explanation").get_to(record.explanation);
  json.at("duration_s").get_to(record.durationSeconds);
  if (json.contains("backup_file")) {
    json.at("backup_file").get_to(record.backupFile);
    json.at("backup_sha256").get_to(record.backupSha256);
  }
  // Older lines have no restart fields.
  if (json.contains("restart")) json.at("restart").get_to(record.restart);
  if (json.contains("restart_s") && !json.at("restart_s").is_null()) {
    record.restartSeconds = json.at("restart_s").get<double>();
  }
  if (json.contains("restart_model") && !json.at("restart_model").is_null()) {
    json.at("restart_model").get_to(record.restartModel);
  }
  // Nor the device's check.
  if (json.contains("device_check")) json.at("device_check").get_to(record.deviceCheck);
  if (json.contains("image_crc32") && !json.at("image_crc32").is_null()) {
    record.imageCrc32 = json.at("image_crc32").get<std::uint32_t>();
  }
  if (json.contains("device_crc32") && !json.at("device_crc32").is_null()) {
    record.deviceCrc32 = json.at("device_crc32").get<std::uint32_t>();
  }
  record.chunksSkipped = json.value("chunks_skipped", std::uint32_t{0});
  return record;
}

// The catch-all keeps exceptions from conversion, allocation or file work inside, because one
// leaving a noexcept function would end the program.
bool AppendHistory(const std::filesystem::path& file, const UpdateRecord& record, std::string* why) noexcept {
  try {
    const auto fail = [why](std::string reason) {
      if (why != nullptr) *why = std::move(reason);
      return false;
    };
    if (file.empty()) return fail("no file");
    std::error_code error;
    // A bare file name has no parent to create. The error code is tested rather than the return
    // value, which is also false when the folder already exists.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    if (error) return fail(error.message());
    // Invalid UTF-8 in a path or a name is replaced rather than losing the whole record.
    std::string line = ToJson(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The dump escapes line breaks inside texts, so this is the only one in the record and marks
    // its end.
    line += '\n';
    std::string problem = AppendToRegularFile(file, line);
    return problem.empty() || fail(std::move(problem));
  } catch (...) {
    return false;
  }
}

bool IsBlankHistoryLine(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

std::optional<UpdateRecord> RecordOfLine(const std::string& line) {
  const auto json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  try {
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return FromJson(json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

HistoryContents RecordsOf(BoundedLines read) {
  HistoryContents contents;
  contents.problem = std::move(read.problem);
  contents.skippedLong = read.tooLong;
  for (const std::string& line : read.lines) {
    if (IsBlankHistoryLine(line)) continue;
    if (std::optional<UpdateRecord> record = RecordOfLine(line)) {
      contents.records.push_back(std::move(*record));
    } else {
      // Not a whole record (an older or damaged line): the rest of the history still counts.
      ++contents.skippedDamaged;
    }
  }
  return contents;
}

}  // namespace

HistoryContents ReadHistory(const std::filesystem::path& file, std::size_t lineLimit, std::size_t last) {
  if (last == 0) return RecordsOf(ReadBoundedLines(file, lineLimit));
  // Lines that are no record are passed over: look further back until there are enough.
  // The count grows fourfold each time; it stops before it could overflow on a 32-bit system.
  for (std::size_t lines = last;; lines = lines * 4) {
    BoundedLines read = ReadLastBoundedLines(file, lineLimit, lines);
    const bool whole = read.fromStart || !read.problem.empty();
    HistoryContents contents = RecordsOf(std::move(read));
    if (contents.records.size() >= last || whole || lines > std::numeric_limits<std::size_t>::max() / 4) {
      if (contents.records.size() > last) {
        contents.records.erase(contents.records.begin(), contents.records.end() - static_cast<std::ptrdiff_t>(last));
      }
      return contents;
    }
  }
}

std::string UtcText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto at = floor<seconds>(time);
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss clock{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string UtcNowText() { return UtcText(std::chrono::system_clock::now()); }

std::string ToolVersionText() { return CASTOREL_VERSION_TEXT; }

}  // namespace castorel
