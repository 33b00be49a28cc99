#pragma once
// The two platforms' signal code hands each stop to the hooks given through StopHooks.

#include "cli/platform/stop_signals.h"

namespace castorel::cli {

// Runs the first signal's hook, if any.
void RunStoppingHook(int signal);
// Runs the second signal's hook, if any, and ends the process.
[[noreturn]] void RunAbandonHook(int signal);

}  // namespace castorel::cli
