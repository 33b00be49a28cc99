// Serial port over a POSIX terminal device (USB CDC ttyACM or a pty): raw mode, non-blocking
// descriptor, poll() against a deadline for every wait. The terminal settings found at open are
// put back at close, and by RestoreOpenPortSettings when the process ends on a signal.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/file_descriptor_posix.h"
#include "monitor/serial_port.h"
#include "monitor/serial_port_posix.h"

namespace castorel {
namespace {

using Clock = std::chrono::steady_clock;

// The settings of every open port, where a signal handler can reach them: a slot's settings are
// written before its descriptor is published, and the descriptor is withdrawn before it closes.
struct SavedSettings {
  std::atomic<int> fd{-1};
  termios settings{};
};
constexpr int kClaimed = -2;
std::array<SavedSettings, 64> g_savedSettings;

// The slot now holding `fd`'s settings, or nullptr when every slot is taken (the settings are
// then only restored at close).
SavedSettings* RememberSettings(int fd, const termios& settings) {
  for (SavedSettings& slot : g_savedSettings) {
    int expected = -1;
    if (!slot.fd.compare_exchange_strong(expected, kClaimed)) continue;
    slot.settings = settings;
    slot.fd.store(fd);
    return &slot;
  }
  return nullptr;
}

// Milliseconds left until `deadline`, rounded up so a wait never ends early.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(FileDescriptor fd, bool terminalExclusive, const termios& found)
      : m_fd(std::move(fd)),
        m_terminalExclusive(terminalExclusive),
        m_found(found),
        m_saved(RememberSettings(m_fd.Get(), found)) {}
  ~PosixSerialPort() override {
    if (m_saved != nullptr) m_saved->fd.store(-1);
    // TCSANOW: draining first could wait forever on a device that stopped reading.
    ::tcsetattr(m_fd.Get(), TCSANOW, &m_found);
    // Cleared explicitly rather than trusting every driver's last close to do it.
    if (m_terminalExclusive) ::ioctl(m_fd.Get(), TIOCNXCL);
  }

  bool Configure(const termios& settings) {
    if (::tcsetattr(m_fd.Get(), TCSANOW, &settings) != 0) return false;
    ::tcflush(m_fd.Get(), TCIOFLUSH);  // drop what an earlier session left behind
    return true;
  }

  PortStatus Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(m_fd.Get(), bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return PortStatus::kLost;
      const PortStatus waited = WaitFor(POLLOUT, deadline);
      if (waited != PortStatus::kOk) return waited;
    }
    return PortStatus::kOk;
  }

  PortRead Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    PortRead result;
    while (result.count < buffer.size()) {
      const ssize_t n = ::read(m_fd.Get(), buffer.data() + result.count, buffer.size() - result.count);
      if (n > 0) {
        result.count += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A pty whose other side has gone reads EIO, a vanished ttyACM reads 0 or EIO.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        result.status = PortStatus::kLost;
        return result;
      }
      result.status = WaitFor(POLLIN, deadline);
      if (result.status != PortStatus::kOk) return result;
    }
    return result;
  }

 private:
  PortStatus WaitFor(short events, Clock::time_point deadline) {
    for (;;) {
      const int left = MillisecondsLeft(deadline);
      if (left == 0) return PortStatus::kTimeout;
      pollfd p{m_fd.Get(), events, 0};
      const int r = ::poll(&p, 1, left);
      if (r < 0) {
        if (errno == EINTR) continue;
        return PortStatus::kLost;
      }
      if (r == 0) continue;  // re-checks the deadline
      if (p.revents & (POLLERR | POLLNVAL)) return PortStatus::kLost;
      // POLLHUP alone may still have buffered bytes to read; the read then reports the loss.
      return PortStatus::kOk;
    }
  }

  FileDescriptor m_fd;
  bool m_terminalExclusive;
  termios m_found;
  SavedSettings* m_saved;
};

constexpr const char* kInUse = "in use by another program";

std::nullptr_t Fail(PortOpenFailure* failure, const std::string& reason, bool busy = false) {
  if (failure) *failure = {busy, reason};
  return nullptr;
}

// Unix98 pty slaves. A pty keeps the terminal's exclusive flag after its last close while the
// other side stays open, so a program killed while holding it would shut out every later one.
bool IsPseudoTerminal(const struct stat& info) {
  const unsigned int major = ::major(info.st_rdev);
  return major >= 136 && major <= 143;
}

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& path, PortOpenFailure* failure) {
  if (path.empty()) return Fail(failure, "no port name");
  const int raw = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) {
    const int error = errno;
    // EBUSY: another program has made the terminal exclusive.
    if (error == EBUSY) return Fail(failure, path + ": " + kInUse, true);
    return Fail(failure, path + ": " + std::strerror(error));
  }
  FileDescriptor fd(raw);

  // Only a terminal device is a port; writing commands into a regular file would damage it.
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISCHR(info.st_mode) || !::isatty(fd.Get())) {
    return Fail(failure, path + ": not a serial port");
  }

  // Two writers on one monitor interleave their commands. Checked before any setting or flush
  // touches the port, which would upset the program that holds it. The lock keeps out programs
  // that take it too, root included; the exclusive flag keeps out those that do not (but not
  // root).
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return Fail(failure, path + ": " + kInUse, true);
    return Fail(failure, path + ": " + std::strerror(error));
  }
  const bool terminalExclusive = !IsPseudoTerminal(info) && ::ioctl(fd.Get(), TIOCEXCL) == 0;

  termios found{};
  if (::tcgetattr(fd.Get(), &found) != 0) return Fail(failure, path + ": " + std::strerror(errno));
  termios tio = found;
  // Binary data must pass untouched: no echo, no CR/LF translation, no line buffering.
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB);
  // With VMIN 0 an empty read returns 0, which could not be told from a hang-up; with
  // VMIN 1 and O_NONBLOCK it fails with EAGAIN, and 0 means the device is gone.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B115200);  // CDC ignores the rate; a real UART gets the monitor's
  ::cfsetospeed(&tio, B115200);
  // Owned from here, so that every way out puts the found settings back.
  auto port = std::make_unique<PosixSerialPort>(std::move(fd), terminalExclusive, found);
  if (!port->Configure(tio)) return Fail(failure, path + ": " + std::strerror(errno));
  return port;
}

void RestoreOpenPortSettings() noexcept {
  for (SavedSettings& slot : g_savedSettings) {
    const int fd = slot.fd.load();
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &slot.settings);
  }
}

}  // namespace castorel
