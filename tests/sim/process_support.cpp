/*
 * Lets tests run programs and talk to a serial device without hanging: reads and waits work
 * against a deadline and report failure when it passes. A child's output comes through a pipe into
 * a buffer that read_line and read_all share, so text one of them leaves behind is there for the
 * other. The exit code is kept once the child has been reaped, and wait, running and stop all rely
 * on it. run_command joins these steps into a single call. The serial client uses a non-blocking
 * descriptor with poll, and the rest are helpers for temporary directories, files and JSON fields.
 */
#include "tests/sim/process_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace castorel::sim::test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as an endless wait.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Follows the shell's convention for signals: a child killed by SIGKILL (9) gives 128 + 9 = 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// argv[0] has to be a path, since execv does not search PATH. O_CLOEXEC closes the pipe's own
// descriptors at exec, while the copies made by dup2 stay open as the child's output.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool capture_stderr) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    if (capture_stderr) dup2(pipe_fds[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers inherited
    // from the test process, which must not run or be written twice.
    _exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent keeps only the read end; with its own write end still open, read_all would never
  // see the end of the output.
  output_ = pipe_fds[0];
}

// The child is stopped before the pipe closes, so it can still write while it shuts down.
ChildProcess::~ChildProcess() {
  stop();
  if (output_ >= 0) ::close(output_);
}

// Returns the line without its newline and keeps what follows for the next call. Output that ends
// without a newline gives nullopt but stays in pending_, where read_all finds it.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    pollfd descriptor{output_, POLLIN, 0};
    if (poll(&descriptor, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> ChildProcess::read_all(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd descriptor{output_, POLLIN, 0};
    if (poll(&descriptor, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The output is complete only when the pipe ends. A timeout above returns nullopt instead and
    // leaves the collected bytes in pending_.
    if (n <= 0) return std::move(pending_);
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // waitpid can reap a child only once, so later calls must answer from the stored code.
  if (exit_code_) return exit_code_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_code_ = exit_code_of(status);
      return exit_code_;
    }
    // Checked after waitpid, so a timeout of 0 still looks once; running depends on that.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

bool ChildProcess::running() { return !wait(0ms).has_value(); }

int ChildProcess::stop(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  // A reaped child is not signalled, because the system may have given its pid to another process.
  if (!exit_code_) kill(pid_, SIGTERM);
  if (auto code = wait(timeout)) return *code;
  // SIGKILL cannot be caught, so the child gets it only after it had the timeout to end by itself.
  kill(pid_, SIGKILL);
  return wait(5s).value_or(-1);
}

CommandResult run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  ChildProcess child(argv, true);
  CommandResult result;
  const auto start = Clock::now();
  if (auto output = child.read_all(timeout)) {
    result.output = std::move(*output);
    const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // Waiting shares the time limit with reading, but gets at least 100 ms, since a program may
    // close its output shortly before it exits.
    result.exit_code = child.wait(std::max(left, 100ms)).value_or(-1);
  }
  // The code from stop is not stored, so a program that had to be stopped is reported with -1.
  if (result.exit_code == -1) child.stop(1s);
  return result;
}

SerialClient::SerialClient(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios settings{};
  tcgetattr(fd_, &settings);
  // Raw mode turns off echo and the translation of line ends and control characters, so binary
  // data passes unchanged.
  cfmakeraw(&settings);
  tcsetattr(fd_, TCSANOW, &settings);
}

SerialClient::~SerialClient() { close(); }

void SerialClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call harmless: the destructor calls close again, and the number may belong to
  // another file by then.
  fd_ = -1;
}

void SerialClient::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // The 2 seconds apply to each wait for buffer space, not to the whole message.
      pollfd descriptor{fd_, POLLOUT, 0};
      if (poll(&descriptor, 1, 2000) <= 0) throw std::runtime_error("serial write stalled");
    } else {
      throw std::runtime_error(std::string("serial write failed: ") + std::strerror(errno));
    }
  }
}

std::string SerialClient::receive(size_t count, std::chrono::milliseconds timeout) {
  std::string received;
  const auto deadline = Clock::now() + timeout;
  while (received.size() < count) {
    pollfd descriptor{fd_, POLLIN, 0};
    if (poll(&descriptor, 1, remaining_ms(deadline)) <= 0) break;
    char buffer[65536];
    // Never takes more than was asked for, so later bytes stay in the device for the next call. On
    // a timeout or hang-up the caller gets a shorter string.
    const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - received.size()));
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  return received;
}

bool SerialClient::hung_up(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd descriptor{fd_, POLLIN, 0};
    if (poll(&descriptor, 1, remaining_ms(deadline)) <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // End of file or a lasting error counts as a hang-up. Data that arrives meanwhile is read and
    // dropped.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "castorel-sim-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> read_binary_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_binary_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

std::optional<nlohmann::json> json_field(const std::string& json, const std::string& field) {
  // With exceptions off, malformed text gives a discarded value, which is no object and so ends as
  // nullopt.
  const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
  if (!object.is_object() || !object.contains(field)) return std::nullopt;
  return object[field];
}

}  // namespace

std::optional<long long> json_integer(const std::string& json, const std::string& field) {
  const std::optional<nlohmann::json> value = json_field(json, field);
  // A value such as 3.0 is stored as a floating-point number and is refused here, while
  // json_number takes both kinds.
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<long long>();
}

std::optional<double> json_number(const std::string& json, const std::string& field) {
  const std::optional<nlohmann::json> value = json_field(json, field);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

}  // namespace castorel::sim::test
