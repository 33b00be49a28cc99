#pragma once
// Child processes for Windows tests, the twin of child_process.h: a program started from its
// command line, with a working folder and a time limit. Win32Child keeps one running; the
// destructor ends a child still running.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "common/kernel_handle_win32.h"

namespace castorel::testing {

struct Win32ChildOptions {
  std::filesystem::path program{};  // empty: the command line's first word, found as Windows finds it
  std::filesystem::path folder{};   // working folder; empty: the test's
  std::filesystem::path output{};   // a file made for its stdout and stderr; empty: the test's
};

class Win32Child {
 public:
  // Started, or an empty child whose StartError() says why.
  Win32Child(const std::wstring& commandLine, const Win32ChildOptions& options = {});
  ~Win32Child();
  Win32Child(Win32Child&&) = default;
  Win32Child& operator=(Win32Child&&) = default;

  // Wine starts a Linux program with no process handle that follows it, so a child can be
  // started without one: it then cannot be waited for or ended.
  bool Started() const { return m_startError == 0; }
  DWORD StartError() const { return m_startError; }
  DWORD Pid() const { return m_pid; }
  HANDLE Process() const { return m_process.Get(); }
  bool Running() const;
  // The exit code, or nothing when it is still running after `limit` (or never started).
  std::optional<DWORD> WaitForExit(std::chrono::milliseconds limit) const;
  // Ends it with exit code 1 and waits a moment for the end.
  void Kill();

 private:
  KernelHandle m_process;
  DWORD m_pid = 0;
  DWORD m_startError = ERROR_INVALID_HANDLE;
};

// Starts the command line and waits for its end: the exit code, or nothing when it did not
// start or was still running at `limit` (then it is killed).
std::optional<DWORD> RunWin32Process(const std::wstring& commandLine, std::chrono::milliseconds limit,
                                     const Win32ChildOptions& options = {});

// One argument quoted as the C runtime splits command lines: spaces and quotes survive.
std::wstring QuotedArgument(const std::wstring& argument);

}  // namespace castorel::testing
