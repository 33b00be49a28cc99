#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace castorel::sim::test {

using namespace std::chrono_literals;

// A child process with its stdout (and stderr, when asked) on a pipe.
// The destructor stops it: SIGTERM, then SIGKILL if it does not end in time.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, bool capture_stderr);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of output without its newline, or nothing on timeout or end of output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // All output until the process closes it; nothing if the time runs out first.
  std::optional<std::string> read_all(std::chrono::milliseconds timeout);
  // Waits for the exit; returns the exit code (128 + signal when killed), nothing on timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // SIGTERM, then wait; SIGKILL after `timeout`. Returns the exit code.
  int stop(std::chrono::milliseconds timeout = 5s);
  bool running();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
  std::optional<int> exit_code_;
};

struct CommandResult {
  int exit_code = -1;  // -1: killed at the time limit
  std::string output;
};

// Runs a program to its end with a time limit; stdout and stderr together.
CommandResult run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// A host end of the simulator's serial port, in raw mode.
class SerialClient {
 public:
  explicit SerialClient(const std::string& path);
  ~SerialClient();
  SerialClient(const SerialClient&) = delete;
  SerialClient& operator=(const SerialClient&) = delete;

  bool is_open() const { return fd_ >= 0; }
  void send(const std::string& bytes);
  // Exactly `count` bytes, or what arrived before the timeout or the end of the link.
  std::string receive(size_t count, std::chrono::milliseconds timeout = 2s);
  // True if the device has hung up (read gives EOF or EIO).
  bool hung_up(std::chrono::milliseconds timeout = 2s);
  void close();

 private:
  int fd_ = -1;
};

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> read_binary_file(const std::filesystem::path& path);
void write_binary_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::string read_text_file(const std::filesystem::path& path);
// The value of "field" in a JSON object (the simulator's report), or nothing when the text is not
// JSON or the field is missing or of another type.
std::optional<long long> json_integer(const std::string& json, const std::string& field);
std::optional<double> json_number(const std::string& json, const std::string& field);

}  // namespace castorel::sim::test
