#pragma once
// The write rate and the time left on a live progress line. The rate is a moving average over
// the last several seconds of reported progress, taken between reports (so it holds still while
// the next chunk is on its way); the time left counts down between reports and only goes up
// when the rate has clearly fallen.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace castorel::cli {

class RateEstimate {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateEstimate(Clock::duration window = std::chrono::seconds(5)) : m_window(window) {}

  // `done` bytes written by `at`; the first report is the start (usually 0 bytes).
  void Progress(Clock::time_point at, std::uint32_t done);
  // Bytes per second; nullopt until two reports with progress between them.
  std::optional<double> BytesPerSecond() const;
  // Seconds left at `now` to reach `total`.
  std::optional<double> SecondsLeft(Clock::time_point now, std::uint32_t total);

 private:
  struct Sample {
    Clock::time_point at;
    std::uint32_t done;
  };
  Clock::duration m_window;
  std::deque<Sample> m_samples;
  std::optional<double> m_shownLeft;
  Clock::time_point m_shownAt;
};

}  // namespace castorel::cli
