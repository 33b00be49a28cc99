#include "common/session_recording.h"

#include <cstdio>

namespace castorel::recording {
namespace {

const char* DirectionName(Direction direction) { return direction == Direction::kToDevice ? "h2d" : "d2h"; }

std::string HexOf(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> BytesOf(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::string Line(const nlohmann::ordered_json& object) { return object.dump() + "\n"; }

// One line of a recording into `recording`; false when it cannot be read.
bool TakeLine(const nlohmann::json& line, Recording& recording) {
  if (!line.is_object() || !line.contains("type") || !line["type"].is_string()) return false;
  const std::string type = line["type"];
  const auto micros = [&]() -> std::optional<std::uint64_t> {
    if (!line.contains("t") || !line["t"].is_number_unsigned()) return std::nullopt;
    return line["t"].get<std::uint64_t>();
  };
  if (type == "data") {
    const std::optional<std::uint64_t> t = micros();
    if (!t || !line.contains("dir") || !line.contains("hex") || !line["hex"].is_string()) return false;
    const std::optional<std::vector<std::uint8_t>> bytes = BytesOf(line["hex"].get<std::string>());
    if (!bytes) return false;
    const std::string dir = line["dir"].is_string() ? line["dir"].get<std::string>() : std::string();
    if (dir != "h2d" && dir != "d2h") return false;
    recording.pieces.push_back({*t, dir == "h2d" ? Direction::kToDevice : Direction::kToHost, *bytes});
    return true;
  }
  if (type == "chip") {
    if (!line.contains("chip_id") || !line["chip_id"].is_string()) return false;
    const std::string text = line["chip_id"];
    try {
      recording.chipId = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  if (type == "end") {
    const std::optional<std::uint64_t> t = micros();
    if (!t) return false;
    recording.ended = true;
    recording.endMicros = *t;
    if (line.contains("result") && line["result"].is_number_integer())
      recording.result = line["result"].get<std::int32_t>();
    return true;
  }
  // Events, and line types a later minor addition may bring, carry no bytes: skipped.
  return true;
}

}  // namespace

std::string HeaderLine(const nlohmann::ordered_json& fields) {
  nlohmann::ordered_json header;
  header["type"] = "header";
  header["format"] = kFormatVersion;
  for (const auto& [key, value] : fields.items()) header[key] = value;
  return Line(header);
}

std::string PieceLine(std::uint64_t micros, Direction direction, std::span<const std::uint8_t> bytes) {
  nlohmann::ordered_json line;
  line["type"] = "data";
  line["t"] = micros;
  line["dir"] = DirectionName(direction);
  line["hex"] = HexOf(bytes);
  return Line(line);
}

std::string ChipIdText(std::uint32_t chipId) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(chipId));
  return text;
}

std::string ChipLine(std::uint64_t micros, std::uint32_t chipId) {
  nlohmann::ordered_json line;
  line["type"] = "chip";
  line["t"] = micros;
  line["chip_id"] = ChipIdText(chipId);
  return Line(line);
}

std::string EventLine(std::uint64_t micros, std::string_view event, std::string_view detail) {
  nlohmann::ordered_json line;
  line["type"] = "event";
  line["t"] = micros;
  line["event"] = event;
  if (!detail.empty()) line["detail"] = detail;
  return Line(line);
}

std::string EndLine(std::uint64_t micros, std::optional<std::int32_t> result) {
  nlohmann::ordered_json line;
  line["type"] = "end";
  line["t"] = micros;
  if (result) line["result"] = *result;
  return Line(line);
}

RecordingWriter::RecordingWriter(std::function<bool(std::string_view)> writeLine)
    : m_writeLine(std::move(writeLine)), m_start(std::chrono::steady_clock::now()) {}

std::uint64_t RecordingWriter::Micros() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start).count());
}

void RecordingWriter::Write(const std::string& line) {
  if (m_failed || m_ended) return;
  if (!m_writeLine(line)) m_failed = true;
}

void RecordingWriter::Header(const nlohmann::ordered_json& fields) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Write(HeaderLine(fields));
}

void RecordingWriter::Piece(Direction direction, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const std::lock_guard<std::mutex> lock(m_mutex);
  Write(PieceLine(Micros(), direction, bytes));
}

void RecordingWriter::ChipId(std::uint32_t chipId) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Write(ChipLine(Micros(), chipId));
}

void RecordingWriter::Event(std::string_view event, std::string_view detail) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Write(EventLine(Micros(), event, detail));
}

void RecordingWriter::End(std::optional<std::int32_t> result) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Write(EndLine(Micros(), result));
  m_ended = true;
}

bool RecordingWriter::Failed() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_failed;
}

std::vector<std::uint8_t> Recording::Stream(Direction direction) const {
  std::vector<std::uint8_t> stream;
  for (const RecordedPiece& piece : pieces) {
    if (piece.direction == direction) stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
  }
  return stream;
}

std::optional<Recording> ReadRecording(std::istream& in, std::string* problem) {
  Recording recording;
  std::string text;
  bool first = true;
  while (std::getline(in, text)) {
    // A line the writer did not finish: the recording was cut short there.
    if (in.eof()) break;
    nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (first) {
      if (line.is_discarded() || !line.is_object() || line.value("type", "") != "header") {
        *problem = "not a session recording: its first line is no header";
        return std::nullopt;
      }
      if (!line.contains("format") || line["format"] != kFormatVersion) {
        *problem = "a recording of format " + (line.contains("format") ? line["format"].dump() : std::string("?")) +
                   "; this program reads format " + std::to_string(kFormatVersion);
        return std::nullopt;
      }
      recording.header = std::move(line);
      first = false;
      continue;
    }
    if (line.is_discarded() || !TakeLine(line, recording)) break;
    if (recording.ended) break;
  }
  if (first) {
    *problem = "not a session recording: it has no whole first line";
    return std::nullopt;
  }
  return recording;
}

}  // namespace castorel::recording
