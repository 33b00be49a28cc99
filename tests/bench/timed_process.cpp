/*
 * Runs a program to its end or to a time limit and measures the wall time on a monotonic clock.
 * RunTimed spawns the child with empty input and both outputs appended to the log, then leaves the
 * waiting to WaitForEnd, which also reaps it. If the limit passes first, RunTimed kills and reaps
 * the child itself. A failed spawn returns the result untouched, with started not set.
 */
#include "tests/bench/timed_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace castorel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// True once the child has ended, reaping it. A pidfd wakes us the moment it ends; without
// one, short sleeps keep the error of the measurement near a millisecond.
bool WaitForEnd(pid_t pid, Clock::time_point deadline, int* status) {
  // Gives -1 where the kernel lacks the call, which selects the sleeping path below.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid || r < 0) {
      if (pidfd >= 0) ::close(pidfd);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Less than a whole millisecond left rounds down to zero and counts as expired.
    if (left <= std::chrono::milliseconds::zero()) {
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace

TimedRun RunTimed(const std::vector<std::string>& argv, const std::filesystem::path& log, std::chrono::seconds limit) {
  TimedRun run;
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  // The pointers lead into args, which must not change until the spawn.
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string logPath = log.string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  pid_t pid = -1;
  // Taken before the spawn, so creating the process counts towards both time and limit.
  const auto start = Clock::now();
  const int spawned = ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  run.started = true;

  int status = 0;
  if (!WaitForEnd(pid, start + limit, &status)) {
    run.timedOut = true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace castorel::bench
