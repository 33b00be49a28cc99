#include "cli/flash/wait_for_monitor.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/support/seconds_text.h"
#include "cli/platform/port_checks.h"
#include "cli/platform/port_presence.h"
#include "cli/platform/stop_signals.h"
#include "cli/platform/terminal_kind.h"
#include "cli/output/text_wrap.h"

namespace castorel::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kStopCheck{100};

std::string SecondsText(std::chrono::milliseconds limit) {
  const double seconds = std::chrono::duration<double>(limit).count();
  char text[32];
  std::snprintf(text, sizeof(text), "%g", seconds);
  return std::string(text) + (seconds == 1.0 ? " second" : " seconds");
}

std::string PortsText(const std::vector<std::string>& ports) {
  std::string text;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) text += i + 1 == ports.size() ? " and " : ", ";
    text += ports[i];
  }
  return text;
}

}  // namespace

WaitLimitOrProblem ParseWaitLimit(const std::string& text) {
  WaitLimitOrProblem out;
  if (text.empty()) {
    out.wait = WaitLimit{};
    return out;
  }
  const std::optional<std::chrono::milliseconds> limit = ParseSecondsText(text, 1e7);
  if (!limit || limit->count() == 0) {
    out.problem = "--wait=" + text + ": SECONDS must be a number of seconds above 0 (or give --wait alone)";
    return out;
  }
  out.wait = WaitLimit{*limit};
  return out;
}

WaitSystem WaitSystem::Platform() {
  WaitSystem system;
  system.scan = ScanUsbMonitors;
  system.portPresent = PortPresent;
  system.stopped = StopRequested;
  return system;
}

std::vector<std::string> MissingNow(const WaitRequest& request, const std::vector<MonitorPort>& monitors,
                                    const std::function<bool(const std::string&)>& portPresent) {
  if (request.ports.empty()) return monitors.empty() ? std::vector<std::string>{""} : std::vector<std::string>{};
  std::vector<std::string> missing;
  for (const std::string& port : request.ports) {
    const bool present =
        IsUsbMonitorName(port) ? !FindMonitorPath(monitors, port).empty() : portPresent(PortOpenName(port));
    if (!present) missing.push_back(port);
  }
  return missing;
}

WaitEnd PollUntilPresent(const WaitRequest& request, const WaitSystem& system, std::vector<std::string>* stillMissing) {
  const Clock::time_point start = Clock::now();
  Clock::time_point nextPoll = start + system.interval;
  for (;;) {
    // Sleep in short steps, so that a stop is not kept waiting for the poll.
    while (Clock::now() < nextPoll) {
      if (system.stopped()) return WaitEnd::kStopped;
      std::this_thread::sleep_for(std::min<Clock::duration>(kStopCheck, nextPoll - Clock::now()));
    }
    if (system.stopped()) return WaitEnd::kStopped;
    // A "\usb\" name needs the scan; plain ports are looked at one by one.
    const bool needScan =
        request.ports.empty() || std::any_of(request.ports.begin(), request.ports.end(),
                                             [](const std::string& p) { return IsUsbMonitorName(p); });
    const std::vector<MonitorPort> monitors = needScan ? system.scan() : std::vector<MonitorPort>{};
    std::vector<std::string> missing = MissingNow(request, monitors, system.portPresent);
    if (missing.empty()) return WaitEnd::kPresent;
    if (request.limit.limit && Clock::now() - start >= *request.limit.limit) {
      if (stillMissing != nullptr) *stillMissing = std::move(missing);
      return WaitEnd::kTimedOut;
    }
    nextPoll += system.interval;
    // A slow scan does not make polls pile up.
    if (nextPoll < Clock::now()) nextPoll = Clock::now() + system.interval;
  }
}

std::string WaitingText(const WaitRequest& request) {
  std::string what = request.ports.empty() ? "Waiting for a device in its boot monitor"
                                           : "Waiting for " + PortsText(request.ports) + " to appear";
  if (request.limit.limit) what += " (up to " + SecondsText(*request.limit.limit) + ")";
  return what +
         ". To put a NUVRA VI640 or VI680 into update mode, choose the firmware update option in its local menu "
         "and connect it by USB; with firmware 2.8.0 or later, switch it on while pressing WinSel keys 1 and 3. " +
         SecondStopName(SIGINT) + " gives up.";
}

std::string WaitTimedOutText(const std::string& command, const WaitRequest& request) {
  const std::string limit = request.limit.limit ? SecondsText(*request.limit.limit) : std::string("the time");
  if (request.ports.empty()) return "castorel " + command + ": no SAM-BA boot monitor appeared within " + limit + ".";
  return "castorel " + command + ": " + PortsText(request.ports) + " did not appear within " + limit + ".";
}

bool WaitForMonitors(const std::string& command, const WaitRequest& request) {
  std::fputs((WrapText(WaitingText(request), ProseColumnsOf(2)) + "\n").c_str(), stderr);
  std::fflush(stderr);
  WaitEnd end;
  WaitRequest missing = request;
  {
    const StopSignals signals;
    end = PollUntilPresent(request, WaitSystem::Platform(), &missing.ports);
  }
  if (end == WaitEnd::kStopped) {
    // Nothing was opened: the signal ends the tool as it would any waiting program.
    std::fflush(nullptr);
    RaiseWithDefaultAction(StopSignals::Caught());
    std::exit(128 + StopSignals::Caught());
  }
  if (end == WaitEnd::kTimedOut) {
    if (request.ports.empty()) missing.ports.clear();  // {""}: no monitor at all
    std::fputs((WrapText(WaitTimedOutText(command, missing), ProseColumnsOf(2)) + "\n").c_str(), stderr);
    return false;
  }
  return true;
}

}  // namespace castorel::cli
