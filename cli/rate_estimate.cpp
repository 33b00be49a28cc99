#include "cli/rate_estimate.h"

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
  samples_.push_back({at, done});
  // Keeps one report at or before the window's start, so the average spans the whole window.
  while (samples_.size() > 2 && samples_[1].at <= at - window_) samples_.pop_front();
}

std::optional<double> RateEstimate::BytesPerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  const double seconds = Seconds(last.at - first.at);
  if (seconds <= 0 || last.done <= first.done) return std::nullopt;
  return (last.done - first.done) / seconds;
}

std::optional<double> RateEstimate::SecondsLeft(Clock::time_point now, std::uint32_t total) {
  const std::optional<double> rate = BytesPerSecond();
  if (!rate) return std::nullopt;
  const Sample& last = samples_.back();
  const double remaining = total > last.done ? total - last.done : 0;
  double left = std::max(0.0, remaining / *rate - Seconds(now - last.at));
  if (shownLeft_) {
    const double counted = std::max(0.0, *shownLeft_ - Seconds(now - shownAt_));
    if (left > counted && left <= counted * (1 + kRiseShare) + kRiseSeconds) left = counted;
  }
  shownLeft_ = left;
  shownAt_ = now;
  return left;
}

}  // namespace castorel::cli
