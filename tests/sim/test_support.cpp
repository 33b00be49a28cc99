/*
 * Implements the host side of the simulator's port and the file and JSON helpers of the tests. The
 * port is opened non-blocking, and sending and receiving wait in poll, so a silent simulator ends
 * in a timeout and not in a hang. Receive leaves surplus bytes for the next call, whereas HungUp
 * throws away what it reads, so wanted replies must be received before it. The JSON getters share
 * one lookup that turns bad text into an empty result.
 */
#include "tests/sim/test_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace castorel::sim::test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll would take that as waiting without limit. At 0 poll still looks
// once, so bytes already there are read even after the deadline.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// O_NOCTTY keeps the port from becoming the test's controlling terminal. O_CLOEXEC keeps programs
// started later from holding it open after Close. On failure the descriptor stays -1, which IsOpen
// reports.
SerialClient::SerialClient(const std::string& path) {
  m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) return;
  termios settings{};
  tcgetattr(m_fd, &settings);
  // Without raw mode the terminal layer would hold input back until a newline, echo it and
  // translate line ends, which breaks binary data.
  cfmakeraw(&settings);
  tcsetattr(m_fd, TCSANOW, &settings);
}

SerialClient::~SerialClient() { Close(); }

void SerialClient::Close() {
  if (m_fd >= 0) ::close(m_fd);
  // Makes a second call harmless, such as the destructor's after an explicit Close.
  m_fd = -1;
}

// A write may take part of the bytes, so `done` tracks the progress. The 2 s limit applies to each
// wait for room, not to the whole call.
void SerialClient::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd descriptor{m_fd, POLLOUT, 0};
      if (poll(&descriptor, 1, 2000) <= 0) throw std::runtime_error("serial write stalled");
    } else {
      throw std::runtime_error(std::string("serial write failed: ") + std::strerror(errno));
    }
  }
}

std::string SerialClient::Receive(size_t count, std::chrono::milliseconds timeout) {
  std::string received;
  const auto deadline = Clock::now() + timeout;
  while (received.size() < count) {
    pollfd descriptor{m_fd, POLLIN, 0};
    if (poll(&descriptor, 1, RemainingMs(deadline)) <= 0) break;
    char buffer[65536];
    // Reads no more than is still missing, so bytes of a following reply stay in the port.
    const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, count - received.size()));
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  return received;
}

bool SerialClient::HungUp(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd descriptor{m_fd, POLLIN, 0};
    if (poll(&descriptor, 1, RemainingMs(deadline)) <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "castorel-sim-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so `pattern` must be a writable string and is the
  // real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(m_path, ignored);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadBinaryFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBinaryFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

std::optional<nlohmann::json> JsonField(const std::string& json, const std::string& field) {
  // With exceptions switched off, bad text gives a discarded value, which is not an object and is
  // caught by the next check.
  const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
  if (!object.is_object() || !object.contains(field)) return std::nullopt;
  return object[field];
}

}  // namespace

std::optional<long long> JsonInteger(const std::string& json, const std::string& field) {
  const std::optional<nlohmann::json> value = JsonField(json, field);
  // A value written as 3.0 is refused here, while JsonNumber accepts both 3 and 3.0.
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<long long>();
}

std::optional<double> JsonNumber(const std::string& json, const std::string& field) {
  const std::optional<nlohmann::json> value = JsonField(json, field);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

}  // namespace castorel::sim::test
