#pragma once
// Waiting for a device to come into its boot monitor, as the program's wait page does: the same
// scan every 500 ms until it shows up, the time runs out or the user stops. For every command
// that takes --wait[=SECONDS].

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {

inline constexpr std::chrono::milliseconds kMonitorPollInterval{500};

// --wait's value: nullopt waits until stopped; otherwise the limit. What the option's bare form
// gives CLI11 (see AddWaitOption).
struct WaitLimit {
  std::optional<std::chrono::milliseconds> limit;
};

// The limit `text` names, or why it names none: SECONDS must be a number above 0.
struct WaitLimitOrProblem {
  std::optional<WaitLimit> wait;
  std::string problem;
};
WaitLimitOrProblem ParseWaitLimit(const std::string& text);

// What a command waits for: any boot monitor the scan finds (no ports), or every port named.
struct WaitRequest {
  std::vector<std::string> ports;
  WaitLimit limit;
};

// What the wait consults: the system's, or made-up ones in tests.
struct WaitSystem {
  std::function<std::vector<MonitorPort>()> scan;
  std::function<bool(const std::string& port)> portPresent;  // a port named by its path or COM name
  std::function<bool()> stopped;
  std::chrono::milliseconds interval = kMonitorPollInterval;

  static WaitSystem Platform();
};

// The ports of `request` that are not there now (for a "\usb\ARMn" name: not in `monitors`);
// without ports, empty when the scan found any monitor and {""} when it found none.
std::vector<std::string> MissingNow(const WaitRequest& request, const std::vector<MonitorPort>& monitors,
                                    const std::function<bool(const std::string&)>& portPresent);

enum class WaitEnd { kPresent, kTimedOut, kStopped };

// Polls until nothing of `request` is missing. The first poll comes one interval after the call
// (the caller has just looked); a stop is seen within a tenth of a second. On a time-out
// `stillMissing`, when given, holds what the last poll did not find.
WaitEnd PollUntilPresent(const WaitRequest& request, const WaitSystem& system,
                         std::vector<std::string>* stillMissing = nullptr);

// How to put a device into update mode, and what is awaited, for stderr once before a wait (one
// paragraph, no newline).
std::string WaitingText(const WaitRequest& request);

// For stderr when the limit ran out, naming the ports of `request` still missing (no newline).
std::string WaitTimedOutText(const std::string& command, const WaitRequest& request);

// The whole wait as a command runs it, after it has looked once and found `missing` non-empty:
// the text once on stderr, then the polls. A stop ends the process at once by its signal (130
// for Ctrl+C): nothing has touched a device, so nothing is recorded. True when everything
// awaited is there; false when the time ran out (the message written, the command exits 3).
bool WaitForMonitors(const std::string& command, const WaitRequest& request);

}  // namespace castorel::cli
