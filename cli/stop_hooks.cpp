#include "cli/stop_hooks.h"

#include <mutex>
#include <utility>

namespace castorel::cli {
namespace {

std::mutex g_hooksMutex;
std::function<void(int)> g_stopping;
std::function<void(int)> g_abandon;

}  // namespace

StopHooks::StopHooks(std::function<void(int)> stopping, std::function<void(int)> abandon) {
  const std::lock_guard<std::mutex> lock(g_hooksMutex);
  g_stopping = std::move(stopping);
  g_abandon = std::move(abandon);
}

StopHooks::~StopHooks() {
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
  std::function<void(int)> hook;
  {
    const std::lock_guard<std::mutex> lock(g_hooksMutex);
    hook = g_abandon;
  }
  if (hook) hook(signal);
  EndAbandoned(signal);
}

}  // namespace castorel::cli
