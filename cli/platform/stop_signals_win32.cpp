#include "cli/platform/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli/platform/stop_hooks.h"

namespace castorel::cli {
namespace {

std::atomic<int> g_caught{0};
std::atomic<int> g_count{0};

// Runs on a thread of its own that the system starts for the event, so the hooks run here. The
// tool ends itself (status 130) rather than leave the second event to the default handler.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  const int count = ++g_count;
  int none = 0;
  g_caught.compare_exchange_strong(none, SIGINT);
  if (count == 1) {
    RunStoppingHook(SIGINT);
  } else if (count == 2) {
    RunAbandonHook(SIGINT);
  } else {
    EndAbandoned(SIGINT);  // the abandon itself hangs
  }
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

StopSignals::~StopSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

int StopSignals::Caught() { return g_caught.load(); }

bool StopRequested() { return g_caught.load() != 0; }

const char* SignalName(int signal) { return signal == SIGINT ? "Ctrl+C" : "a console event"; }

const char* SecondStopName(int signal) { return SignalName(signal); }

void RaiseWithDefaultAction(int signal) {
  // The status a shell shows for a run ended by Ctrl+C (128 + SIGINT), as on Linux.
  std::fflush(nullptr);
  std::exit(128 + signal);
}

void EndAbandoned(int signal) {
  std::fflush(nullptr);
  // Other threads may be in the middle of a port call: no static destructors.
  ::ExitProcess(static_cast<UINT>(128 + signal));
}

}  // namespace castorel::cli
