#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>

#include "monitor/serial_port_posix.h"

namespace castorel::cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_caught{0};
struct sigaction g_previous[3];

void OnStopSignal(int signal) {
  int none = 0;
  if (g_caught.compare_exchange_strong(none, signal)) return;
  // The second: the user will not wait for the run to reach a safe point.
  RestoreOpenPortSettings();
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered as the handler returns
}

}  // namespace

StopSignals::StopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress returns early, and every wait of the client repeats
  // itself until its own deadline.
  action.sa_flags = 0;
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &action, &g_previous[i]);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
}

int StopSignals::Caught() { return g_caught.load(); }

bool StopRequested() { return g_caught.load() != 0; }

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

void RaiseWithDefaultAction(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
}

}  // namespace castorel::cli
