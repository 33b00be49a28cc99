#pragma once
// Runs the castorel executable as a user would: an argument list, extra environment, a time
// limit, and stdout and stderr kept apart (JSON is read from stdout alone).

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace castorel::testing {

using CliRun = ChildResult;

// The tool's command line: its path, then `arguments`.
std::vector<std::string> Castorel(const std::vector<std::string>& arguments);

// The run is ended after `limit`, so a hang is a failure, not a stuck suite.
CliRun RunCastorel(const std::vector<std::string>& arguments, const ChildOptions& options = {},
                   std::chrono::seconds limit = std::chrono::seconds(60));

// `castorel history --json` in the environment of `options`, parsed; a discarded value (and a
// test failure) when the command fails or prints no JSON.
nlohmann::json HistoryJson(const ChildOptions& options);

}  // namespace castorel::testing
