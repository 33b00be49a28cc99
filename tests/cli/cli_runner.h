#pragma once
// Runs the castorel executable as a user would, with extra environment, and keeps its exit
// status, stdout and stderr apart (JSON is read from stdout alone).

#include <string>

namespace castorel::testing {

struct CliRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `arguments` is shell text; `environment` is prefixed as "NAME=value ..." shell text.
// The run is ended after `limitSeconds`, so a hang is a failure, not a stuck suite.
CliRun RunCastorel(const std::string& arguments, const std::string& environment = "", int limitSeconds = 60);
// The same with another copy of the tool (an installed layout).
CliRun RunProgram(const std::string& program, const std::string& arguments, const std::string& environment = "",
                  int limitSeconds = 60);

// 'text' quoted for the shell.
std::string Quoted(const std::string& text);

}  // namespace castorel::testing
