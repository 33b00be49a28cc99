#pragma once
// Runs the castorel executable as a user would, with extra environment, and keeps its exit
// status, stdout and stderr apart (JSON is read from stdout alone).

#include <sys/types.h>

#include <string>
#include <vector>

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

// The tool run with a pseudo-terminal of `columns` x 40 as its controlling terminal and its
// stderr; stdout goes to `stdoutFile` (the terminal too when empty). Everything the terminal
// received is kept. `environment` holds "NAME=value" entries added to the test's own.
struct TerminalRun {
  int status = -1;  // exit status; -1 when it did not exit normally (or the limit ran out)
  std::string screenBytes;
};
TerminalRun RunInTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                          int columns, const std::string& stdoutFile = "", int limitSeconds = 60);

// The tool as a child with stderr on a pipe, for tests that signal it part-way.
class CliChild {
 public:
  CliChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
           const std::string& stdoutFile);
  ~CliChild();  // kills the child if it still runs
  CliChild(const CliChild&) = delete;
  CliChild& operator=(const CliChild&) = delete;

  // Reads stderr until `text` has appeared; false when the limit ran out or stderr ended first.
  bool WaitForError(const std::string& text, int limitSeconds = 30);
  void Signal(int signal) const;
  // Waits for the end (killing it after the limit) and reads the rest of stderr; the raw
  // wait status.
  int Wait(int limitSeconds = 30);
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int errFd_ = -1;
  std::string err_;
};

}  // namespace castorel::testing
