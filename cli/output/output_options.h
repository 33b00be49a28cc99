#pragma once
// The options every command shares, and the exit codes the tool documents.

#include <string>
#include <vector>

namespace castorel::cli {

struct OutputOptions {
  bool verbose = false;                // each monitor command and reply, with times, on stderr
  bool quiet = false;                  // no progress lines
  std::vector<std::string> arguments;  // the command line as given, for a recording's header
};

namespace ExitCode {
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kNothingToDo = 3;  // no device found
}  // namespace ExitCode

}  // namespace castorel::cli
