#include "tests/cli/cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace castorel::testing {

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CliRun RunCastorel(const std::string& arguments, const std::string& environment, int limitSeconds) {
  return RunProgram(CASTOREL_CLI_PATH, arguments, environment, limitSeconds);
}

CliRun RunProgram(const std::string& program, const std::string& arguments, const std::string& environment,
                  int limitSeconds) {
  std::string errPath = (std::filesystem::temp_directory_path() / "castorel-cli-err-XXXXXX").string();
  const int fd = ::mkstemp(errPath.data());
  if (fd >= 0) ::close(fd);
  const std::string command = "env " + environment + " timeout -k 5 " + std::to_string(limitSeconds) + " " +
                              Quoted(program) + " " + arguments + " 2>" + Quoted(errPath);
  CliRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe != nullptr) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream err(errPath);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::filesystem::remove(errPath);
  return run;
}

namespace {

using Clock = std::chrono::steady_clock;

// In a child: the environment added, stdout redirected when asked, then the tool.
[[noreturn]] void ExecCastorel(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                               const std::string& stdoutFile) {
  for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
  if (!stdoutFile.empty()) {
    const int out = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
    ::close(out);
  }
  std::vector<char*> argv{const_cast<char*>(CASTOREL_CLI_PATH)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(CASTOREL_CLI_PATH, argv.data());
  ::_exit(127);
}

// Reads `fd` into `out` until it ends, `until` returns true or the deadline passes; true when it
// ended or `until` was met.
template <typename Until>
bool ReadUntil(int fd, std::string& out, Clock::time_point deadline, Until until) {
  while (!until()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // a pty reads EIO once the last slave has closed
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

int WaitWithLimit(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(10'000);
  }
  return status;
}

}  // namespace

TerminalRun RunInTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                          int columns, const std::string& stdoutFile, int limitSeconds) {
  TerminalRun run;
  winsize size{};
  size.ws_row = 40;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) ExecCastorel(arguments, environment, stdoutFile);
  const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
  ReadUntil(master, run.screenBytes, deadline, [] { return false; });
  ::close(master);
  const int status = WaitWithLimit(pid, deadline);
  run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

CliChild::CliChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   const std::string& stdoutFile) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeFds[1], STDERR_FILENO);
    ExecCastorel(arguments, environment, stdoutFile);
  }
  ::close(pipeFds[1]);
  errFd_ = pipeFds[0];
}

CliChild::~CliChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (errFd_ >= 0) ::close(errFd_);
}

bool CliChild::WaitForError(const std::string& text, int limitSeconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
  ReadUntil(errFd_, err_, deadline, [&] { return err_.find(text) != std::string::npos; });
  return err_.find(text) != std::string::npos;
}

void CliChild::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

int CliChild::Wait(int limitSeconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
  ReadUntil(errFd_, err_, deadline, [] { return false; });
  const int status = WaitWithLimit(pid_, deadline);
  pid_ = -1;
  return status;
}

}  // namespace castorel::testing
