#pragma once
// The process's standard streams as the tool needs them before it opens anything.

namespace castorel::cli {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no port or file the
// tool opens later becomes one of them (progress text would go into the device). Output to a
// closed pipe fails with EPIPE instead of ending the process, so a run is never cut short by
// its reader going away: what it would print is dropped. On Windows, where a process starts
// with no such gaps, the console is switched to UTF-8 output.
void SecureStandardStreams();

}  // namespace castorel::cli
