#pragma once
// SIGINT, SIGTERM and SIGHUP during a flash run (Ctrl+C and Ctrl+Break on a Windows console,
// told as SIGINT). The first asks the runs to stop at their next safe point; a second ends the
// process at once, with the ports' terminal settings put back.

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

// True once a stop signal has come.
bool StopRequested();

// "SIGINT", "SIGTERM", "SIGHUP"; "Ctrl+C" on Windows.
const char* SignalName(int signal);

// Ends the process by `signal` with its default action, so that the shell sees the usual status
// (130 for SIGINT; Windows ends with that status). Returns only if the signal does not end the
// process.
void RaiseWithDefaultAction(int signal);

}  // namespace castorel::cli
