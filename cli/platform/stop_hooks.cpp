#include "cli/platform/stop_hooks.h"

#include <mutex>
#include <utility>

namespace castorel::cli {
namespace {

std::mutex g_hooksMutex;
// Held through an abandon, which ends the process: hooks are not taken away under it, so the
// tool's ordinary end cannot overtake an abandon that has begun.
std::mutex g_abandonMutex;
std::function<void(int)> g_stopping;
std::function<void(int)> g_abandon;

}  // namespace

StopHooks::StopHooks(std::function<void(int)> stopping, std::function<void(int)> abandon) {
  const std::lock_guard<std::mutex> lock(g_hooksMutex);
  g_stopping = std::move(stopping);
  g_abandon = std::move(abandon);
}

StopHooks::~StopHooks() {
  const std::lock_guard<std::mutex> abandoning(g_abandonMutex);
  const std::lock_guard<std::mutex> lock(g_hooksMutex);
  g_stopping = nullptr;
  g_abandon = nullptr;
}

void RunStoppingHook(int signal) {
  std::function<void(int)> hook;
  {
    const std::lock_guard<std::mutex> lock(g_hooksMutex);
    hook = g_stopping;
  }
  if (hook) hook(signal);
}

void RunAbandonHook(int signal) {
  const std::lock_guard<std::mutex> abandoning(g_abandonMutex);
  std::function<void(int)> hook;
  {
    const std::lock_guard<std::mutex> lock(g_hooksMutex);
    hook = g_abandon;
  }
  if (hook) hook(signal);
  EndAbandoned(signal);
}

}  // namespace castorel::cli
