/*
 * Runs a program with its standard streams on pipes, files or a terminal, and collects its output,
 * exit and resource usage. The constructor prepares everything, forks, and waits until the exec
 * has succeeded or failed; a failure is kept in the result and not thrown. After that Pump does
 * the work: each call moves some bytes and checks for the end. Running, WaitFor and Wait drive it,
 * so output is gathered only during those calls. The end of the process and the end of its output
 * are tracked apart, since either can come first.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace castorel::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A negative value would make poll wait without limit, and a very long limit would not fit an int.
// The cap of 60 s does no harm, because callers loop until their own deadline.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Resetting the caller's variable makes repeated closing harmless. Otherwise a second close could
// hit a number that has been given to another file.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string NameOf(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

// Inherited entries are dropped when they are unset or given a new value, then the new values are
// added. With A=1 inherited and A=2 in the options, only A=2 is passed. A name in both lists ends
// up set.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string name = NameOf(*e);
    const bool unset = std::find(options.unset.begin(), options.unset.end(), name) != options.unset.end();
    if (!unset && options.environment.count(name) == 0) entries.emplace_back(*e);
  }
  for (const auto& [name, value] : options.environment) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers lead into `strings`, which must stay alive and unchanged until the exec. The
// closing null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// One standard stream as the child will take it: `source` is dup'ed onto the stream's number,
// or the number is closed, or left as it is (inherited, or the terminal).
struct Wiring {
  int source = -1;  // the child's end, close-on-exec in the parent
  int parent = -1;  // the test's end of a pipe
  bool close = false;
  // Resolved in the child, once its stdout is in place.
  bool sameAsStdout = false;
};

// Opens what `stream` names for the child; false with errno set when it cannot.
bool Wire(const Stream& stream, bool input, bool terminal, Wiring& wiring) {
  const int writeFlags = O_WRONLY | O_CREAT | O_CLOEXEC;
  switch (stream.kind) {
    case Stream::Kind::kPipe: {
      // The terminal serves this stream, so there is nothing to open.
      if (terminal) return true;
      int ends[2];
      // A socket for stdin, so that a child that never reads cannot raise SIGPIPE in the test.
      if (input ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 : ::pipe2(ends, O_CLOEXEC) != 0)
        return false;
      // A pipe is read from end 0 and written at end 1. The two ends of a socket pair are equal,
      // so the choice for stdin is free.
      wiring.source = input ? ends[0] : ends[1];
      wiring.parent = input ? ends[1] : ends[0];
      return true;
    }
    case Stream::Kind::kInherit: return true;
    case Stream::Kind::kNull:
      wiring.source = ::open("/dev/null", (input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      return wiring.source >= 0;
    case Stream::Kind::kClosed: wiring.close = true; return true;
    case Stream::Kind::kFile:
      wiring.source = input ? ::open(stream.file.c_str(), O_RDONLY | O_CLOEXEC)
                            : ::open(stream.file.c_str(), writeFlags | O_TRUNC, 0644);
      return wiring.source >= 0;
    case Stream::Kind::kAppend:
      wiring.source = input ? ::open(stream.file.c_str(), O_RDONLY | O_CLOEXEC)
                            : ::open(stream.file.c_str(), writeFlags | O_APPEND, 0644);
      return wiring.source >= 0;
    // Has meaning for output alone; as stdin it leaves the stream inherited.
    case Stream::Kind::kStdout: wiring.sameAsStdout = !input; return true;
  }
  return true;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(const char* program, char* const* argv, char* const* envp, const Wiring (&streams)[3],
                            const char* folder, int errorFd) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  // Ignored signals and the signal mask survive an exec, so both are reset to keep the test's own
  // settings out of the program. The calls for SIGKILL and SIGSTOP fail, which changes nothing.
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &defaults, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ascending order matters: stdout is wired before stderr may copy it. The copies made by dup2
  // lack the close-on-exec flag and so stay open in the program, while their sources close.
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd].sameAsStdout && ::dup2(STDOUT_FILENO, fd) < 0) break;
    if (streams[fd].source >= 0 && ::dup2(streams[fd].source, fd) < 0) break;
  }
  // Closing waits until the copies are made. With stdout closed and stderr following it, an
  // earlier close would leave dup2 nothing to copy.
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd].close) ::close(fd);
  }
  if (folder[0] == '\0' || ::chdir(folder) == 0) ::execve(program, argv, envp);
  // Reached only when chdir or execve failed. The errno goes to the parent, which is blocked
  // reading the other end of this pipe.
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(errorFd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

// A name with a slash is checked as a path, others are searched for in PATH. That is the PATH of
// the calling process; one set in the child's options plays no part.
std::optional<fs::path> FindProgram(const std::string& name) {
  const auto runnable = [](const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? std::optional<fs::path>(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t colon = std::min(folders.find(':'), folders.size());
    // An empty element stands for the current folder: `:/bin` tries `.` first.
    const fs::path candidate = fs::path(folders.substr(0, colon).empty() ? "." : folders.substr(0, colon)) / name;
    if (runnable(candidate)) return candidate;
    // The last folder has no colon behind it, so the step is capped at what is left; remove_prefix
    // must not go beyond the end.
    folders.remove_prefix(std::min(colon + 1, folders.size()));
  }
  return std::nullopt;
}

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options) : m_input(options.input) {
  const std::optional<fs::path> program = argv.empty() ? std::nullopt : FindProgram(argv[0]);
  if (!program) {
    m_result.startError = argv.empty() ? "no program given" : argv[0] + ": not found";
    return;
  }
  // Whatever needs memory is built before the fork, because the child may not allocate between
  // fork and exec.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = ChildEnvironment(options);
  const std::vector<char*> argPointers = Pointers(arguments);
  const std::vector<char*> envPointers = Pointers(environment);
  const std::string programPath = program->string();
  const std::string folder = options.folder.string();

  const bool terminal = options.terminal.has_value();
  Wiring streams[3];
  int errorPipe[2] = {-1, -1};
  // The child's ends, and the writing end of the error pipe. Before that pipe exists its entry is
  // -1 and is skipped.
  const auto closeEnds = [&] {
    for (Wiring& w : streams) CloseFd(w.source);
    CloseFd(errorPipe[1]);
  };
  const Stream* wanted[3] = {&options.in, &options.out, &options.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (!Wire(*wanted[fd], fd == 0, terminal, streams[fd])) {
      // The message is composed before the closes, which could change errno.
      m_result.startError =
          (wanted[fd]->file.empty() ? std::string("pipe") : wanted[fd]->file.string()) + ": " + std::strerror(errno);
      closeEnds();
      // The test's ends are not in the members yet, so CloseAll would miss them.
      for (Wiring& w : streams) CloseFd(w.parent);
      return;
    }
  }
  m_inFd = streams[0].parent;
  m_outFd = streams[1].parent;
  m_errFd = streams[2].parent;
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    m_result.startError = std::string("pipe: ") + std::strerror(errno);
    closeEnds();
    CloseAll();
    return;
  }

  // Taken before the fork, so the elapsed time includes the start of the program.
  m_start = Clock::now();
  if (terminal) {
    winsize size{};
    size.ws_col = options.terminal->columns;
    size.ws_row = options.terminal->rows;
    int master = -1;
    // The child gets the new terminal as its three standard streams; those directed to files are
    // replaced afterwards in ExecChild.
    m_pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (m_pid > 0) {
      ::fcntl(master, F_SETFD, FD_CLOEXEC);
      // No pipe was opened in terminal mode, so the master takes the free place and what the
      // terminal shows is collected as stdout.
      m_outFd = master;
    }
  } else {
    m_pid = ::fork();
  }
  if (m_pid == 0)
    ExecChild(programPath.c_str(), argPointers.data(), envPointers.data(), streams, folder.c_str(), errorPipe[1]);
  // The parent has to give up its copies of the writing ends. While it held them, the read of the
  // error pipe below would never see the end, nor would the output pipes.
  closeEnds();
  if (m_pid < 0) {
    m_result.startError = std::string("fork: ") + std::strerror(errno);
    CloseFd(errorPipe[0]);
    CloseAll();
    return;
  }
  // The error pipe closes at the exec; an errno arrives instead when it failed.
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(errorPipe[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  CloseFd(errorPipe[0]);
  if (n == sizeof error) {
    m_result.startError = programPath + ": " + std::strerror(error);
    // The child is already on its way to _exit, so this blocking wait is short and leaves no
    // zombie.
    Reap(true);
    CloseAll();
    return;
  }
  m_result.started = true;
  // A pidfd becomes readable when the process ends, so poll can wait for that together with the
  // streams. If the call fails, the value is -1 and Pump polls at short intervals.
  m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
  // With nothing to send, the program sees the end of its input at once.
  if (m_inFd >= 0 && m_input.empty()) CloseFd(m_inFd);
}

Child::~Child() {
  if (m_pid > 0 && !m_ended) {
    ::kill(m_pid, SIGKILL);
    Reap(true);
  }
  CloseAll();
}

void Child::CloseAll() {
  CloseFd(m_pidFd);
  CloseFd(m_inFd);
  CloseFd(m_outFd);
  CloseFd(m_errFd);
}

// Collects the exit status once. After that the system may give the pid to another process, so
// `m_ended` guards the uses of it. If wait4 fails, the child counts as ended with neither exit
// code nor signal set.
void Child::Reap(bool block) {
  if (m_pid <= 0 || m_ended) return;
  int status = 0;
  pid_t r = 0;
  do {
    r = ::wait4(m_pid, &status, block ? 0 : WNOHANG, &m_result.usage);
  } while (r < 0 && errno == EINTR);
  // Still running, which can happen only in the non-blocking case.
  if (r == 0) return;
  m_ended = true;
  m_result.elapsed = Clock::now() - m_start;
  // The pidfd of an ended process stays readable and would make each later poll return
  // immediately.
  CloseFd(m_pidFd);
  if (r == m_pid && WIFEXITED(status)) m_result.exitCode = WEXITSTATUS(status);
  if (r == m_pid && WIFSIGNALED(status)) m_result.signal = WTERMSIG(status);
}

void Child::Pump(Clock::time_point deadline) {
  pollfd fds[4];
  nfds_t count = 0;
  if (m_pidFd >= 0) fds[count++] = {m_pidFd, POLLIN, 0};
  if (m_outFd >= 0) fds[count++] = {m_outFd, POLLIN, 0};
  if (m_errFd >= 0) fds[count++] = {m_errFd, POLLIN, 0};
  if (m_inFd >= 0) fds[count++] = {m_inFd, POLLOUT, 0};
  int timeout = MillisecondsLeft(deadline);
  // Without a pidfd the end is only seen by asking; a short poll keeps that prompt.
  if (!m_ended && m_pidFd < 0) timeout = std::min(timeout, 5);
  if (::poll(fds, count, timeout) < 0 && errno != EINTR) return;
  for (nfds_t i = 0; i < count; ++i) {
    // Hang-ups and errors appear in revents as well, so a closed stream reaches the read below and
    // is seen as ended.
    if (fds[i].revents == 0) continue;
    const int fd = fds[i].fd;
    if (fd == m_outFd || fd == m_errFd) {
      char buffer[65536];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (fd == m_outFd ? m_result.out : m_result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseFd(fd == m_outFd ? m_outFd : m_errFd);  // a terminal reads EIO once its last user is gone
      }
    } else if (fd == m_inFd) {
      // This must not block: a child stuck writing its output reads no input, and both sides would
      // wait for each other. Sending what fits and returning to the reads avoids that.
      const ssize_t n =
          ::send(fd, m_input.data() + m_inputSent, m_input.size() - m_inputSent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) m_inputSent += static_cast<std::size_t>(n);
      // Closing after the last byte tells the child that its input is complete. If the child has
      // closed its stdin, the rest is dropped.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || m_inputSent == m_input.size()) CloseFd(m_inFd);
    }
  }
  Reap(false);
}

bool Child::Running() {
  // A deadline of now makes Pump look without waiting, though it still collects output that is
  // ready.
  if (!m_ended) Pump(Clock::now());
  return m_result.started && !m_ended;
}

void Child::Signal(int signal) const {
  if (m_pid > 0 && !m_ended) ::kill(m_pid, signal);
}

// The condition is tested before the deadline, so what the last Pump brought still counts. It
// gives up early once the process has ended and its output is closed, as nothing more can arrive.
bool Child::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if ((m_ended || !m_result.started) && !OutputOpen()) return false;
    if (Clock::now() >= deadline) return false;
    Pump(deadline);
  }
}

// Without a timeout the output keeps the original deadline: if the program ends after 2 s of 10
// and a descendant holds the pipe, this returns after 10 s, not marked as timed out.
const ChildResult& Child::Wait(std::chrono::milliseconds limit) {
  if (!m_result.started) return m_result;
  auto deadline = Clock::now() + limit;
  while (!m_ended && Clock::now() < deadline) Pump(deadline);
  if (!m_ended) {
    ::kill(m_pid, SIGKILL);
    Reap(true);
    m_result.timedOut = true;
  }
  // What it wrote before its end; a descendant holding the output open gets a second at most
  // after a kill.
  if (m_result.timedOut) deadline = Clock::now() + std::chrono::seconds(1);
  while (OutputOpen() && Clock::now() < deadline) Pump(deadline);
  CloseAll();
  return m_result;
}

ChildResult RunProcess(const std::vector<std::string>& argv, const ChildOptions& options,
                       std::chrono::milliseconds limit) {
  // Wait returns a reference into `child`; returning by value copies the result before `child` is
  // destroyed.
  Child child(argv, options);
  return child.Wait(limit);
}

}  // namespace castorel::testing
