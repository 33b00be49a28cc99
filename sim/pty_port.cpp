#include "sim/pty_port.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <stdexcept>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace castorel::sim {

namespace {

// A host that keeps the port open but stops reading loses the rest of a reply after this long.
constexpr int kSendStallLimitMs = 10000;

std::system_error OsError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

}  // namespace

PtyPort::PtyPort(const sigset_t& signalMask) : m_waitMask(signalMask) {
  int slave = -1;
  char name[256] = {};
  if (openpty(&m_master, &slave, name, nullptr, nullptr) != 0) throw OsError("openpty");
  termios settings{};
  if (tcgetattr(slave, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
  }
  ::close(slave);
  m_slavePath = name;
  fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
  fcntl(m_master, F_SETFD, FD_CLOEXEC);
}

PtyPort::~PtyPort() { Close(0); }

void PtyPort::Close(int drainLimitMs) {
  if (m_master < 0) return;
  if (drainLimitMs > 0) {
    // Closing the master discards what the host has not read yet; the
    // slave's input queue shows how much that is.
    // The kernel moves written bytes to that queue a little later, so
    // an empty queue counts only after a short settling time.
    constexpr int kSettleMs = 20;
    constexpr int kStepMs = 5;
    const int slave = ::open(m_slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    for (int waited = 0; slave >= 0 && waited < drainLimitMs; waited += kStepMs) {
      int pending = 0;
      if (ioctl(slave, FIONREAD, &pending) != 0) break;
      if (pending == 0 && waited >= kSettleMs) break;
      const timespec pause{0, kStepMs * 1000 * 1000};
      ppoll(nullptr, 0, &pause, &m_waitMask);
    }
    if (slave >= 0) ::close(slave);
  }
  ::close(m_master);
  m_master = -1;
}

PtyPort::ReadResult PtyPort::Read(std::span<uint8_t> buffer, size_t& received, int timeoutMs) {
  received = 0;
  if (m_master < 0) return ReadResult::HostAbsent;
  pollfd descriptor{m_master, POLLIN, 0};
  timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  const int ready = ppoll(&descriptor, 1, timeoutMs < 0 ? nullptr : &timeout, &m_waitMask);
  if (ready <= 0) return ReadResult::NoData;  // timeout or a signal
  const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
  if (n > 0) {
    received = static_cast<size_t>(n);
    return ReadResult::Data;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return ReadResult::NoData;
  return ReadResult::HostAbsent;  // EIO: no process has the slave open
}

bool PtyPort::Send(std::span<const uint8_t> bytes) {
  while (!bytes.empty() && m_master >= 0) {
    const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // The pty buffer is full: wait until the host reads.
    pollfd descriptor{m_master, POLLOUT, 0};
    timespec timeout{kSendStallLimitMs / 1000, 0};
    const int ready = ppoll(&descriptor, 1, &timeout, &m_waitMask);
    if (ready == 0) return false;
    if (ready < 0) return false;  // only a stop signal interrupts the wait
    if (ready > 0 && (descriptor.revents & (POLLERR | POLLHUP))) return false;
  }
  return bytes.empty();
}

void ReplaceSymlink(const std::string& target, const std::string& link) {
  // An old link from an earlier run is replaced; anything else at that path is kept.
  struct stat existing {};
  if (::lstat(link.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    throw std::runtime_error(link + " exists and is not a symbolic link");
  }
  const std::string temporary = link + ".tmp" + std::to_string(getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0) throw OsError(("symlink " + temporary).c_str());
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    const auto error = OsError(("rename to " + link).c_str());
    ::unlink(temporary.c_str());
    throw error;
  }
}

void RemoveLinkIfOurs(const std::string& link, const std::string& target) {
  if (link.empty()) return;
  std::array<char, 4096> buffer{};
  const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (n > 0 && std::string(buffer.data(), static_cast<size_t>(n)) == target) unlink(link.c_str());
}

}  // namespace castorel::sim
