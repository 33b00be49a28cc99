#pragma once
// The simulator's session recording options: --record FILE writes the session from the device's
// side, --replay FILE plays the device side of a recording instead of simulating a chip.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "sim/sim_options.h"

namespace castorel::sim {

struct SessionOptions {
  std::string recordFile;
  std::string replayFile;
  std::vector<std::string> arguments;  // the command line, for a recording's header
};

// Declares --record and --replay on `app`, after AddSimOptions: with --replay no chip is
// simulated, so --chip is not needed and the chip's own options are refused.
void AddSessionOptions(CLI::App& app, SessionOptions& options);

// After parsing: what is missing or does not fit together (empty when all is well).
std::string SessionOptionsProblem(const SimOptions& sim, const SessionOptions& session);

// The simulator's command line as a recording's header shows it, every path made "<path>".
std::vector<std::string> RecordedSimCommandLine(const std::vector<std::string>& arguments);

}  // namespace castorel::sim
