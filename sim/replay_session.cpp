/*
 * Splits a recording into one flat stream of expected host bytes and a list of replies, each tied
 * to the host offset it waits for. Feed compares incoming bytes with the stream, Arm gives the
 * next reply a due time once its host bytes have matched, and TakeDue hands out what is due and
 * arms the one after. The caller alternates Feed and TakeDue, sleeps until NextDue, and calls
 * Finish before the last Report. Only one reply is armed at a time, so replies keep their recorded
 * order.
 */
#include "sim/replay_session.h"

#include <algorithm>
#include <cstdio>

namespace castorel::sim {
namespace {

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  char hex[4];
  for (const std::uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

// Monitor commands are text: shown beside the hex, '.' for what is not printable.
std::string Printable(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) text.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
  return text;
}

// The report's form, without spaces: bytes 0A FF become "0aff".
std::string LowerHex(std::span<const std::uint8_t> bytes) {
  std::string text = HexBytes(bytes);
  std::erase(text, ' ');
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

ReplaySession::ReplaySession(const recording::Recording& recording, bool realtime)
    : m_realtime(realtime), m_recordingEnded(recording.ended), m_endMicros(recording.endMicros) {
  std::uint64_t lastHostMicros = 0;
  std::uint64_t lastReplyMicros = 0;
  for (const recording::RecordedPiece& piece : recording.pieces) {
    if (piece.direction == recording::Direction::kToDevice) {
      // The offset is taken before the bytes are appended, so the starts are in ascending order,
      // as the binary search in MicrosAtHostOffset needs.
      m_pieceStarts.emplace_back(m_expected.size(), piece.micros);
      m_expected.insert(m_expected.end(), piece.bytes.begin(), piece.bytes.end());
      lastHostMicros = piece.micros;
    } else {
      // The delay counts from the later of the last host piece and the last reply. With a host
      // piece at 100 and replies at 350 and 500 microseconds, the delays are 250 and 150. A time
      // that runs backwards gives 0 instead of wrapping round.
      const std::uint64_t after = std::max(lastHostMicros, lastReplyMicros);
      m_replies.push_back({m_expected.size(), piece.micros > after ? piece.micros - after : 0, piece.bytes});
      m_deviceBytesRecorded += piece.bytes.size();
      lastReplyMicros = piece.micros;
    }
  }
  // A recording may open with device bytes: their host offset is 0, so they are due without any
  // Feed.
  Arm(Clock::now());
}

void ReplaySession::Arm(Clock::time_point now) {
  m_nextDue.reset();
  // The host bytes that were as recorded: the replies they reached are still given.
  const std::uint64_t matched = m_difference ? m_difference->offset : m_received.size();
  // After a difference at offset 5, a reply waiting for 5 host bytes is still armed, while one
  // waiting for 6 never is, however much the host sends.
  if (m_next >= m_replies.size() || matched < m_replies[m_next].hostOffset) return;
  const Reply& reply = m_replies[m_next];
  m_nextDue = m_realtime ? now + std::chrono::microseconds(reply.delayMicros) : now;
}

void ReplaySession::Feed(std::span<const std::uint8_t> bytes, Clock::time_point now) {
  for (const std::uint8_t byte : bytes) {
    const std::uint64_t offset = m_received.size();
    m_received.push_back(byte);
    // Bytes are stored even when no longer compared: the report counts them and the context of a
    // difference is cut from them. Leaving kPlaying also keeps a later mismatch from replacing the
    // first one.
    if (m_state != State::kPlaying) continue;
    if (offset < m_expected.size()) {
      if (byte != m_expected[offset]) Differ(offset, "the host sent another byte than the recording's");
    } else if (m_recordingEnded) {
      Differ(offset, "the host sent more than the recording holds");
    } else {
      // A recording cut short: what the host does after its end is not known.
      m_state = State::kCutShort;
    }
  }
  if (m_difference) {
    // The received side of the context, as far as it has come.
    const std::size_t from = static_cast<std::size_t>(m_difference->offset);
    // Built anew on each call, because the bytes after the difference may arrive in later reads;
    // it stops changing once it holds kReplayContext bytes.
    m_difference->received.assign(
        m_received.begin() + static_cast<std::ptrdiff_t>(from),
        m_received.begin() + static_cast<std::ptrdiff_t>(std::min(m_received.size(), from + kReplayContext)));
  }
  // A reply already armed keeps its due time. Arming it again would push a realtime reply back
  // with each read from the host.
  if (!m_nextDue) Arm(now);
}

std::vector<std::uint8_t> ReplaySession::TakeDue(Clock::time_point now) {
  std::vector<std::uint8_t> out;
  // Several replies can go in one call. With one due at 10 ms, the next 3 ms after it and a
  // wake-up at 15 ms, the second is armed for 13 ms and goes too, if its host bytes have come.
  while (m_nextDue && *m_nextDue <= now) {
    // Timed from when it was due, not from when it went: a late wake-up does not add up.
    const Clock::time_point dueAt = *m_nextDue;
    // m_next moves on before Arm runs, since Arm looks at the reply it points to.
    const Reply& reply = m_replies[m_next++];
    out.insert(out.end(), reply.bytes.begin(), reply.bytes.end());
    m_deviceBytesSent += reply.bytes.size();
    Arm(dueAt);
  }
  return out;
}

std::optional<ReplaySession::Clock::time_point> ReplaySession::NextDue() const { return m_nextDue; }

void ReplaySession::Finish() {
  // This holds for a recording cut short as well: its host bytes must all have come. The received
  // side stays empty, as nothing arrived at that offset. A second call does nothing, the state
  // having changed.
  if (m_state == State::kPlaying && m_received.size() < m_expected.size()) {
    Differ(m_received.size(), "the host stopped before sending all the recording holds");
  }
}

std::uint64_t ReplaySession::MicrosAtHostOffset(std::uint64_t offset) const {
  if (offset >= m_expected.size()) return m_endMicros;
  // Finds the last piece starting at or before the offset. With pieces starting at offsets 0 and
  // 4, recorded at 100 and 900, offset 3 gives 100 and offset 4 gives 900.
  const auto after = std::upper_bound(m_pieceStarts.begin(), m_pieceStarts.end(), offset,
                                      [](std::uint64_t o, const auto& start) { return o < start.first; });
  return after == m_pieceStarts.begin() ? 0 : std::prev(after)->second;
}

void ReplaySession::Differ(std::uint64_t offset, std::string what) {
  m_state = State::kDiffers;
  ReplayDifference difference;
  difference.offset = offset;
  difference.micros = MicrosAtHostOffset(offset);
  difference.what = std::move(what);
  const std::size_t at = static_cast<std::size_t>(offset);
  // Stops at 0 instead of wrapping for an early difference. At offset 20 the context before it is
  // bytes 16 less, 4 to 19, and the expected side begins at 20.
  const std::size_t from = at > kReplayContext ? at - kReplayContext : 0;
  difference.before.assign(m_expected.begin() + static_cast<std::ptrdiff_t>(std::min(from, m_expected.size())),
                           m_expected.begin() + static_cast<std::ptrdiff_t>(std::min(at, m_expected.size())));
  // When the host sent more than was recorded, the offset equals the stream's size and the
  // expected side stays empty.
  if (at < m_expected.size()) {
    difference.expected.assign(
        m_expected.begin() + static_cast<std::ptrdiff_t>(at),
        m_expected.begin() + static_cast<std::ptrdiff_t>(std::min(m_expected.size(), at + kReplayContext)));
  }
  m_difference = std::move(difference);
}

nlohmann::ordered_json ReplaySession::Report() const {
  nlohmann::ordered_json report;
  const char* outcome = "same";
  // The order of the tests matters. A recording without an end counts as cut short as soon as its
  // last host byte has come, even while the state is still kPlaying, so "same" is left for a
  // complete recording matched in full.
  if (m_state == State::kDiffers) {
    outcome = "differs";
  } else if (m_state == State::kCutShort || (!m_recordingEnded && m_received.size() >= m_expected.size())) {
    outcome = "cut_short";
  } else if (m_received.size() < m_expected.size()) {
    outcome = "in_progress";
  }
  report["outcome"] = outcome;
  report["recording_complete"] = m_recordingEnded;
  report["host_bytes_recorded"] = m_expected.size();
  report["host_bytes_received"] = m_received.size();
  report["device_bytes_recorded"] = m_deviceBytesRecorded;
  report["device_bytes_sent"] = m_deviceBytesSent;
  if (m_difference) {
    nlohmann::ordered_json difference;
    difference["offset"] = m_difference->offset;
    difference["recorded_seconds"] = static_cast<double>(m_difference->micros) / 1e6;
    difference["what"] = m_difference->what;
    difference["before_hex"] = LowerHex(m_difference->before);
    difference["expected_hex"] = LowerHex(m_difference->expected);
    difference["received_hex"] = LowerHex(m_difference->received);
    report["difference"] = std::move(difference);
  } else {
    report["difference"] = nullptr;
  }
  return report;
}

std::string DifferenceText(const ReplayDifference& d) {
  char where[160];
  std::snprintf(where, sizeof where, "replay differs at host->device byte %llu (recorded at %.6f s): ",
                static_cast<unsigned long long>(d.offset), static_cast<double>(d.micros) / 1e6);
  // Bytes 41 42 before the offset and 43 from it on give: recorded: 41 42 | 43 "AB|C". The two
  // labels are equally long and the bytes before are shared, so the bars line up.
  const auto line = [&](const char* label, const std::vector<std::uint8_t>& rest) {
    std::string text = std::string("  ") + label + HexBytes(d.before) + (d.before.empty() ? "| " : " | ") +
                       (rest.empty() ? std::string("(nothing)") : HexBytes(rest));
    return text + "   \"" + Printable(d.before) + "|" + Printable(rest) + "\"\n";
  };
  return std::string(where) + d.what + "\n" + line("recorded: ", d.expected) + line("received: ", d.received);
}

}  // namespace castorel::sim
