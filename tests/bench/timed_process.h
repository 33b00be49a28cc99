#pragma once
// Runs one client program to its end and times it on the wall clock, as a user would see it.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace castorel::bench {

struct TimedRun {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;       // -1 when it did not end normally
  double wallSeconds = 0;  // from the spawn to the end of the process
};

// Starts `argv` with stdin from /dev/null and stdout and stderr appended to `log`; ends it
// with SIGKILL after `limit`.
TimedRun RunTimed(const std::vector<std::string>& argv, const std::filesystem::path& log, std::chrono::seconds limit);

}  // namespace castorel::bench
