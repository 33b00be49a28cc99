#pragma once
// castorel-sim --replay: the device side of a recorded session. The host's bytes are compared
// with the recorded host->device stream byte by byte (how the bytes were cut into pieces differs
// between systems and does not matter), and each recorded reply is given once the host has sent
// everything it had sent before that reply: at once, or after the recorded delay (realtime).
// The first difference ends the answers (those the bytes before it reached are still given).
// Timing alone is never a difference.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/session_recording.h"

namespace castorel::sim {

struct ReplayDifference {
  std::uint64_t offset = 0;  // in the host->device stream
  std::uint64_t micros = 0;  // the recorded time of the piece that holds it (or of the end)
  std::string what;          // what differs, in words
  // Up to kReplayContext bytes before the offset (equal in both) and from it on.
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> expected;
  std::vector<std::uint8_t> received;
};

inline constexpr std::size_t kReplayContext = 16;

class ReplaySession {
 public:
  using Clock = std::chrono::steady_clock;
  enum class State {
    kPlaying,   // every byte so far as recorded
    kDiffers,   // a difference was found; nothing more is answered
    kCutShort,  // the host went past the end of a recording cut short: the replay ends there
  };

  ReplaySession(const recording::Recording& recording, bool realtime);

  // Bytes from the host, arrived at `now`.
  void Feed(std::span<const std::uint8_t> bytes, Clock::time_point now);
  // The device's bytes due by `now`, in order.
  std::vector<std::uint8_t> TakeDue(Clock::time_point now);
  // When a reply waiting only for its recorded delay falls due.
  std::optional<Clock::time_point> NextDue() const;
  // At the end of the replay: a host that stopped short of a recording's host stream differs.
  void Finish();

  State GetState() const { return m_state; }
  const std::optional<ReplayDifference>& Difference() const { return m_difference; }
  // The report's fields: the outcome, bytes on each side, the difference.
  nlohmann::ordered_json Report() const;

 private:
  struct Reply {
    std::uint64_t hostOffset;   // host bytes the recording had before this reply
    std::uint64_t delayMicros;  // after the later of that and the previous reply
    std::vector<std::uint8_t> bytes;
  };

  void Differ(std::uint64_t offset, std::string what);
  std::uint64_t MicrosAtHostOffset(std::uint64_t offset) const;
  void Arm(Clock::time_point now);

  bool m_realtime;
  bool m_recordingEnded;
  std::uint64_t m_endMicros;
  std::vector<std::uint8_t> m_expected;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_pieceStarts;  // host offset, recorded time
  std::vector<Reply> m_replies;
  std::size_t m_next = 0;  // the next reply to give
  std::optional<Clock::time_point> m_nextDue;
  std::vector<std::uint8_t> m_received;
  std::uint64_t m_deviceBytesSent = 0;
  std::uint64_t m_deviceBytesRecorded = 0;
  State m_state = State::kPlaying;
  std::optional<ReplayDifference> m_difference;
};

// The difference for stderr: where, then the recorded and the received bytes in hex with a
// short context, '|' before the first byte that differs.
std::string DifferenceText(const ReplayDifference& difference);

}  // namespace castorel::sim
