/*
 * Starts a Windows process, optionally with its output sent to a file, and kills it when the
 * owning object goes. The constructor leaves either a process handle or the error of the failed
 * call; polling, waiting and killing work on that handle and take its absence as a child that is
 * not running. Command lines can be put together from arguments quoted here.
 */
#include "tests/support/child_process_win32.h"

namespace castorel::testing {

Win32Child::Win32Child(const std::wstring& commandLine, const Win32ChildOptions& options) {
  std::wstring line = commandLine;  // CreateProcessW may write into it
  const std::wstring program = options.program.wstring();
  const std::wstring folder = options.folder.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  KernelHandle output;
  if (!options.output.empty()) {
    // The file handle must be inheritable and CreateProcessW must also be told to inherit; without
    // either, the child could not write to it.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    output = KernelHandle(::CreateFileW(options.output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
      m_startError = ::GetLastError();
      return;
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output.Get();
    startup.hStdError = output.Get();
  }
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                        output ? TRUE : FALSE, 0, nullptr, folder.empty() ? nullptr : folder.c_str(), &startup,
                        &info)) {
    m_startError = ::GetLastError();
    return;
  }
  m_startError = 0;
  const KernelHandle thread(info.hThread);
  m_process = KernelHandle(info.hProcess);
  m_pid = info.dwProcessId;
}

Win32Child::~Win32Child() { Kill(); }

// Polls the handle and not the exit code, since a process may itself exit with the value that
// means still active.
bool Win32Child::Running() const { return m_process && ::WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT; }

std::optional<DWORD> Win32Child::WaitForExit(std::chrono::milliseconds limit) const {
  if (!m_process) return std::nullopt;
  if (::WaitForSingleObject(m_process.Get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(m_process.Get(), &code)) return std::nullopt;
  return code;
}

// TerminateProcess returns before the process is gone, so up to 5 s are spent waiting for its end.
void Win32Child::Kill() {
  if (!Running()) return;
  ::TerminateProcess(m_process.Get(), 1);
  ::WaitForSingleObject(m_process.Get(), 5000);
}

std::optional<DWORD> RunWin32Process(const std::wstring& commandLine, std::chrono::milliseconds limit,
                                     const Win32ChildOptions& options) {
  Win32Child child(commandLine, options);
  return child.WaitForExit(limit);  // a child still running is killed as it goes
}

std::wstring QuotedArgument(const std::wstring& argument) {
  // An empty argument needs the quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  // Backslashes are held back until the next character shows what they mean. One backslash and a
  // quote give 1 * 2 + 1 = 3 backslashes and the quote; a single trailing one becomes two, so the
  // closing quote still ends the argument.
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stand.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');  // before the closing quote
  return quoted + L"\"";
}

}  // namespace castorel::testing
