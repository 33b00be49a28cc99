#include "cli/platform/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

#include "cli/platform/stop_hooks.h"
#include "monitor/serial_port_posix.h"

namespace castorel::cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr unsigned char kAbandonBit = 0x80;
constexpr unsigned char kQuit = 0;

std::atomic<int> g_caught{0};
std::atomic<int> g_count{0};
struct sigaction g_previous[3];
int g_wakeWrite = -1;  // the handler tells the watcher through this pipe

void OnStopSignal(int signal) {
  const int saved = errno;
  const int count = ++g_count;
  int none = 0;
  g_caught.compare_exchange_strong(none, signal);
  if (count <= 2 && g_wakeWrite >= 0) {
    const unsigned char event = static_cast<unsigned char>(signal | (count == 2 ? kAbandonBit : 0));
    if (::write(g_wakeWrite, &event, 1) == 1) {
      errno = saved;
      return;
    }
  }
  // The third, or no watcher to hear it: the user will not wait any longer.
  RestoreOpenPortSettings();
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered as the handler returns
}

// Hears the handler's events and runs the hooks, where locks and files may be used.
void Watch(int wakeRead) {
  for (;;) {
    unsigned char event = 0;
    const ssize_t got = ::read(wakeRead, &event, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1 || event == kQuit) return;
    const int signal = event & ~kAbandonBit;
    if ((event & kAbandonBit) != 0) RunAbandonHook(signal);
    RunStoppingHook(signal);
  }
}

int g_wakeRead = -1;
std::thread g_watcher;

}  // namespace

StopSignals::StopSignals() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    g_wakeRead = fds[0];
    g_wakeWrite = fds[1];
    // The watcher takes no stop signal itself: the handler runs on the other threads.
    sigset_t all, previous;
    sigemptyset(&all);
    for (const int signal : kStopSignals) sigaddset(&all, signal);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    g_watcher = std::thread(Watch, g_wakeRead);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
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
  if (g_watcher.joinable()) {
    const unsigned char quit = kQuit;
    if (::write(g_wakeWrite, &quit, 1) == 1)
      g_watcher.join();
    else
      g_watcher.detach();
  }
  if (g_wakeWrite >= 0) ::close(g_wakeWrite);
  if (g_wakeRead >= 0) ::close(g_wakeRead);
  g_wakeWrite = g_wakeRead = -1;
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

const char* SecondStopName(int signal) { return signal == SIGINT ? "Ctrl+C" : SignalName(signal); }

void RaiseWithDefaultAction(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
}

void EndAbandoned(int signal) {
  std::fflush(nullptr);
  RestoreOpenPortSettings();
  RaiseWithDefaultAction(signal);
  ::_exit(128 + signal);  // the signal was ignored before the tool began
}

}  // namespace castorel::cli
