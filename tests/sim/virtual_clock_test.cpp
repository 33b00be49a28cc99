// Device time in real-time mode: modelled delays slept, the host's lateness not charged.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sim/virtual_clock.h"

namespace castorel::sim::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST(VirtualClock, RealTimeRepaysOversleepFromLaterSleeps) {
  // Every sleep ends 2 ms late, as on a loaded machine.
  std::vector<std::chrono::nanoseconds> asked;
  VirtualClock clock(true, [&](SteadyClock::time_point until) {
    asked.push_back(until - SteadyClock::now());
    std::this_thread::sleep_until(until + 2ms);
  });
  std::vector<std::chrono::nanoseconds> steps;
  for (int i = 0; i < 6; ++i) {
    const auto before = clock.Now();
    clock.Advance(3ms);
    steps.push_back(clock.Now() - before);
  }
  ASSERT_EQ(asked.size(), 6u);
  EXPECT_GT(asked[0], 2900us);
  for (size_t i = 1; i < asked.size(); ++i) EXPECT_LE(asked[i], 1ms) << "sleep " << i << " repays the last";
  for (const auto step : steps) {
    EXPECT_GE(step, 3ms);
    EXPECT_LT(step, 3ms + 1500us) << "device time moves by the delay, not by the oversleep";
  }
}

TEST(VirtualClock, RealTimeSleepsTheCoresTimeOncePerMillisecondOrWithTheNextDelay) {
  int sleeps = 0;
  VirtualClock clock(true, [&](SteadyClock::time_point until) {
    ++sleeps;
    std::this_thread::sleep_until(until);
  });
  clock.CoreStarts();
  const auto start = clock.Now();
  for (int i = 0; i < 100; ++i) clock.Charge(25us);  // 2.5 ms in small pieces
  EXPECT_EQ(sleeps, 2);
  EXPECT_GE(clock.Now() - start, 2500us) << "the unslept half millisecond is device time too";
  clock.Advance(1ms);
  EXPECT_EQ(sleeps, 3);
  EXPECT_GE(clock.Now() - start, 3500us);
  EXPECT_LT(clock.Now() - start, 3500us + 1500us);
}

// The host's own time emulating the code is the core's time too: only what the wall clock has not
// covered is slept.
TEST(VirtualClock, RealTimeCountsTheHostsEmulationTowardTheCoresTime) {
  int sleeps = 0;
  VirtualClock clock(true, [&](SteadyClock::time_point until) {
    ++sleeps;
    std::this_thread::sleep_until(until);
  });
  clock.CoreStarts();
  const auto start = clock.Now();
  std::this_thread::sleep_for(5ms);  // the host emulating slowly
  const auto covered = clock.Now() - start;
  clock.Charge(2ms);
  EXPECT_EQ(sleeps, 0) << "the wall clock covered it";
  clock.Charge(covered + 6ms);
  EXPECT_EQ(sleeps, 1) << "a millisecond or more ahead of the wall clock";
  EXPECT_GE(clock.Now() - start, covered + 8ms);
  // Counting the host's time and the charge both would make it 2 x covered + 8 ms or more.
  EXPECT_LT(clock.Now() - start, covered + 8ms + 4ms);
}

TEST(VirtualClock, VirtualTimeMovesOnlyByTheDelays) {
  VirtualClock clock;
  clock.Advance(3ms);
  clock.Advance(-1ms);
  clock.AdvanceTo(2ms);
  EXPECT_EQ(clock.Now(), 3ms);
  clock.AdvanceTo(5ms);
  EXPECT_EQ(clock.Now(), 5ms);
  clock.Charge(7ns);
  EXPECT_EQ(clock.Now(), 5ms + 7ns);
}

}  // namespace
}  // namespace castorel::sim::test
