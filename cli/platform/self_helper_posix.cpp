#include "cli/platform/self_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/file_descriptor_posix.h"

extern char** environ;

namespace castorel::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The helper's ends of its pipes, as it finds them after the spawn.
constexpr int kRequestFd = 3;
constexpr int kReplyFd = 4;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Above the numbers the helper's ends take, so that no dup2 in the spawn maps a descriptor onto
// itself (which would leave its close-on-exec flag set).
int Lifted(int fd) {
  const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return lifted;
}

class SpawnActions {
 public:
  SpawnActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
  ~SpawnActions() {
    if (m_ok) ::posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &m_actions; }
  bool m_ok = false;

 private:
  posix_spawn_file_actions_t m_actions{};
};

class SpawnAttributes {
 public:
  SpawnAttributes() { m_ok = ::posix_spawnattr_init(&m_attributes) == 0; }
  ~SpawnAttributes() {
    if (m_ok) ::posix_spawnattr_destroy(&m_attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* Get() { return &m_attributes; }
  bool m_ok = false;

 private:
  posix_spawnattr_t m_attributes{};
};

}  // namespace

HelperReply AskSelfHelper(const std::vector<std::string>& arguments, const std::string& request,
                          std::chrono::milliseconds limit) {
  HelperReply out;
  Clock::time_point deadline = Clock::now() + limit;
  int requestPipe[2], replyPipe[2];
  if (::pipe2(requestPipe, O_CLOEXEC) != 0) {
    out.problem = std::string("no pipe: ") + std::strerror(errno);
    return out;
  }
  FileDescriptor requestRead(Lifted(requestPipe[0])), requestWrite(requestPipe[1]);
  if (::pipe2(replyPipe, O_CLOEXEC) != 0) {
    out.problem = std::string("no pipe: ") + std::strerror(errno);
    return out;
  }
  FileDescriptor replyRead(replyPipe[0]), replyWrite(Lifted(replyPipe[1]));
  if (requestRead.Get() < 0 || replyWrite.Get() < 0) {
    out.problem = std::string("no descriptor: ") + std::strerror(errno);
    return out;
  }

  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.m_ok || !attributes.m_ok) {
    out.problem = "cannot prepare the helper";
    return out;
  }
  ::posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.Get(), 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.Get(), 2, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.Get(), requestRead.Get(), kRequestFd);
  ::posix_spawn_file_actions_adddup2(actions.Get(), replyWrite.Get(), kReplyFd);
  // Whatever else the tool holds or was handed: ports, the caller's pipes.
  ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), kReplyFd + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(attributes.Get(), &none);
  ::posix_spawnattr_setsigdefault(attributes.Get(), &all);
  ::posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{"castorel", kSelfHelperCommand};
  words.insert(words.end(), arguments.begin(), arguments.end());
  words.push_back(std::to_string(kRequestFd));
  words.push_back(std::to_string(kReplyFd));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The executable itself, wherever it lies and whatever it is called.
  const int failed = ::posix_spawn(&pid, "/proc/self/exe", actions.Get(), attributes.Get(), argv.data(), environ);
  if (failed != 0) {
    out.problem = std::string("cannot start the helper: ") + std::strerror(failed);
    return out;
  }
  out.started = true;
  requestRead.Reset();
  replyWrite.Reset();

  ::fcntl(requestWrite.Get(), F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  if (request.empty()) requestWrite.Reset();
  bool replyClosed = false;
  char buffer[65536];
  while (!replyClosed) {
    pollfd watched[2] = {{replyRead.Get(), POLLIN, 0}, {requestWrite.Get(), POLLOUT, 0}};
    const nfds_t count = requestWrite.Get() >= 0 ? 2 : 1;
    const int ready = ::poll(watched, count, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // the limit, or poll itself failed
    if (count == 2 && (watched[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::write(requestWrite.Get(), request.data() + sent, request.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == request.size()) requestWrite.Reset();
    }
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::read(replyRead.Get(), buffer, sizeof buffer);
      if (n > 0) {
        out.reply.append(buffer, static_cast<std::size_t>(n));
        deadline = Clock::now() + limit;  // it answers: the limit is for each part
      }
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) replyClosed = true;
    }
  }
  if (!replyClosed) {
    // Left to finish on its own; the system collects it once this process has gone.
    return out;
  }
  out.answered = true;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

std::optional<std::string> ReadHelperRequest(const std::string& in) {
  const int fd = std::atoi(in.c_str());
  if (fd < 3) return std::nullopt;
  std::string request;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return request;
}

void WriteHelperReply(const std::string& out, const std::string& reply) {
  HelperReplyStream stream(out);
  stream.Write(reply);
}

HelperReplyStream::HelperReplyStream(const std::string& out) {
  const int fd = std::atoi(out.c_str());
  if (fd >= 3) m_channel = fd;
}

HelperReplyStream::~HelperReplyStream() {
  if (m_channel >= 0) ::close(static_cast<int>(m_channel));
}

void HelperReplyStream::Write(const std::string& part) {
  std::size_t done = 0;
  while (m_channel >= 0 && done < part.size()) {
    const ssize_t n = ::write(static_cast<int>(m_channel), part.data() + done, part.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the tool has gone: SIGPIPE is ignored, the write just fails
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace castorel::cli
