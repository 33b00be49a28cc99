/*
 * Runs the castorel executable as a child process: HistoryJson calls RunCastorel, which has
 * Castorel build the argument list and hands it to RunProcess.
 */
#include "tests/cli/cli_runner.h"

#include <gtest/gtest.h>

namespace castorel::testing {

std::vector<std::string> Castorel(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{CASTOREL_CLI_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

CliRun RunCastorel(const std::vector<std::string>& arguments, const ChildOptions& options, std::chrono::seconds limit) {
  return RunProcess(Castorel(arguments), options, limit);
}

nlohmann::json HistoryJson(const ChildOptions& options) {
  const CliRun run = RunCastorel({"history", "--json"}, options);
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return nlohmann::json::parse(run.out, nullptr, false);
}

}  // namespace castorel::testing
