#pragma once
// A monitor session as a file: JSON Lines, one object a line, written as the session goes so
// that a crash leaves everything up to its last whole line. The tool writes it from the host's
// side (castorel --record), the simulator from the device's (castorel-sim --record), and the
// simulator plays the device side of one back (castorel-sim --replay). The format is described
// in sim/RECORDING.md; this file is its one home in code.

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace castorel::recording {

inline constexpr int kFormatVersion = 1;

enum class Direction { kToDevice, kToHost };

// The first line. `fields` (tool, system, port, command, ...) follow "type" and "format".
std::string HeaderLine(const nlohmann::ordered_json& fields);
std::string PieceLine(std::uint64_t micros, Direction direction, std::span<const std::uint8_t> bytes);
std::string ChipLine(std::uint64_t micros, std::uint32_t chipId);
// Something that carries no bytes: "open", "open failed", "close", "lost", "host gone".
std::string EventLine(std::uint64_t micros, std::string_view event, std::string_view detail = {});
// The last line; `result` is the session's result code where the writer knows it.
std::string EndLine(std::uint64_t micros, std::optional<std::int32_t> result);

// Writes one session's lines through `writeLine` (which gets each line with its newline),
// timing every line from its own construction. Safe to call from several threads. After the
// first failed write it writes nothing more; Failed() tells.
class RecordingWriter {
 public:
  explicit RecordingWriter(std::function<bool(std::string_view line)> writeLine);

  void Header(const nlohmann::ordered_json& fields);
  void Piece(Direction direction, std::span<const std::uint8_t> bytes);
  void ChipId(std::uint32_t chipId);
  void Event(std::string_view event, std::string_view detail = {});
  // Only the first call writes: the trailer is the last line.
  void End(std::optional<std::int32_t> result);
  bool Failed();

 private:
  std::uint64_t Micros() const;
  void Write(const std::string& line);

  std::mutex m_mutex;
  std::function<bool(std::string_view)> m_writeLine;
  std::chrono::steady_clock::time_point m_start;
  bool m_failed = false;
  bool m_ended = false;
};

struct RecordedPiece {
  std::uint64_t micros = 0;
  Direction direction = Direction::kToDevice;
  std::vector<std::uint8_t> bytes;
};

struct Recording {
  nlohmann::json header;
  std::vector<RecordedPiece> pieces;  // in the order written
  std::optional<std::uint32_t> chipId;
  bool ended = false;  // the trailer is there: the session was recorded to its end
  std::optional<std::int32_t> result;
  std::uint64_t endMicros = 0;

  // Each direction's bytes in one stream.
  std::vector<std::uint8_t> Stream(Direction direction) const;
};

// Reads a recording. A last line without its newline, or lines after one that cannot be read,
// end it there (a recording cut short); a first line that is not a header of this format
// version, or no line at all, is an error: nullopt with `problem` set.
std::optional<Recording> ReadRecording(std::istream& in, std::string* problem);

// The chip ID as the files show it: "0x270B0940".
std::string ChipIdText(std::uint32_t chipId);

}  // namespace castorel::recording
