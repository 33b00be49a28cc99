#include "cli/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace castorel::cli {
namespace {

std::atomic<int> g_caught{0};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int none = 0;
  // The second: the user will not wait for the run to reach a safe point; the default handler
  // ends the process.
  return g_caught.compare_exchange_strong(none, SIGINT) ? TRUE : FALSE;
}

}  // namespace

StopSignals::StopSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

StopSignals::~StopSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

int StopSignals::Caught() { return g_caught.load(); }

bool StopRequested() { return g_caught.load() != 0; }

const char* SignalName(int signal) { return signal == SIGINT ? "Ctrl+C" : "a console event"; }

void RaiseWithDefaultAction(int signal) {
  // The status a shell shows for a run ended by Ctrl+C (128 + SIGINT), as on Linux.
  std::fflush(nullptr);
  std::exit(128 + signal);
}

}  // namespace castorel::cli
