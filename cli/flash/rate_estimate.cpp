#include "cli/flash/rate_estimate.h"

#include <algorithm>

namespace castorel::cli {
namespace {

// A rise of the time left is shown only beyond this share plus a second: the rate of a chunk
// that took a little longer holds, a device that really slowed down does not.
constexpr double kRiseShare = 0.2;
constexpr double kRiseSeconds = 1.0;

double Seconds(RateEstimate::Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

void RateEstimate::Progress(Clock::time_point at, std::uint32_t done) {
  m_samples.push_back({at, done});
  // Keeps one report at or before the window's start, so the average spans the whole window.
  while (m_samples.size() > 2 && m_samples[1].at <= at - m_window) m_samples.pop_front();
}

std::optional<double> RateEstimate::BytesPerSecond() const {
  if (m_samples.size() < 2) return std::nullopt;
  const Sample& first = m_samples.front();
  const Sample& last = m_samples.back();
  const double seconds = Seconds(last.at - first.at);
  if (seconds <= 0 || last.done <= first.done) return std::nullopt;
  return (last.done - first.done) / seconds;
}

std::optional<double> RateEstimate::SecondsLeft(Clock::time_point now, std::uint32_t total) {
  const std::optional<double> rate = BytesPerSecond();
  if (!rate) return std::nullopt;
  const Sample& last = m_samples.back();
  const double remaining = total > last.done ? total - last.done : 0;
  double left = std::max(0.0, remaining / *rate - Seconds(now - last.at));
  if (m_shownLeft) {
    const double counted = std::max(0.0, *m_shownLeft - Seconds(now - m_shownAt));
    if (left > counted && left <= counted * (1 + kRiseShare) + kRiseSeconds) left = counted;
  }
  m_shownLeft = left;
  m_shownAt = now;
  return left;
}

}  // namespace castorel::cli
