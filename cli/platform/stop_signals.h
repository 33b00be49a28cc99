#pragma once
// SIGINT, SIGTERM and SIGHUP during a flash run (Ctrl+C and Ctrl+Break on a Windows console,
// told as SIGINT). The first asks the runs to stop at their next safe point; the second abandons
// them in the middle of whatever block is in flight. What the tool does at each is given by
// StopHooks and runs on a thread of its own, never in a signal handler. A third signal ends the
// process at once, with the ports' terminal settings put back.

#include <functional>

namespace castorel::cli {

class StopSignals {
 public:
  StopSignals();   // installs the handlers
  ~StopSignals();  // puts the previous handlers back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal caught so far, or 0.
  static int Caught();
};

// What to do at the first signal (say so at once) and at the second (record and end the
// process; `abandon` does not return). Given for the lifetime of this object, while the runs go
// on; without hooks the first signal says nothing and the second ends the process at once.
class StopHooks {
 public:
  StopHooks(std::function<void(int signal)> stopping, std::function<void(int signal)> abandon);
  ~StopHooks();
  StopHooks(const StopHooks&) = delete;
  StopHooks& operator=(const StopHooks&) = delete;
};

// True once a stop signal has come.
bool StopRequested();

// "SIGINT", "SIGTERM", "SIGHUP"; "Ctrl+C" on Windows.
const char* SignalName(int signal);

// What the user gives again to abandon the run: "Ctrl+C" for SIGINT, otherwise the signal.
const char* SecondStopName(int signal);

// Ends the process by `signal` with its default action, so that the shell sees the usual status
// (130 for SIGINT; Windows ends with that status). Returns only if the signal does not end the
// process.
void RaiseWithDefaultAction(int signal);

// Ends the process while runs may still be going on other threads: the ports' settings put back
// and the signal's default action on Linux; on Windows the exit status 128 + signal (130), with
// the output flushed.
[[noreturn]] void EndAbandoned(int signal);

}  // namespace castorel::cli
