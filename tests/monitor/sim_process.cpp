/*
 * Runs the simulator as a child process for tests and reads back what it leaves on disk. Start
 * spawns it with its link, flash dump, report and log all inside one temporary folder, then waits
 * until the link's path appears on the child's stdout. Dump, Trace and ReportValue only read files
 * from that folder, so they also work after Stop, but not once the destructor has deleted it.
 */
#include "tests/monitor/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

extern char** environ;

namespace castorel::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// mkdtemp writes the chosen name over the X's, so the pattern has to be a mutable string. An empty
// path stands for failure, and Start turns it into an error.
fs::path MakeFolder() {
  std::string pattern = (fs::temp_directory_path() / "castorel-sim-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

bool WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A negative result, such as for a child already reaped, also ends the wait: there is nothing
    // left to wait for.
    if (r == pid || r < 0) return true;
    ::usleep(5000);
  }
  return false;
}

}  // namespace

// Ends the simulator's run, then compares only the dump's first image.size() bytes, so a larger
// flash still matches. The size check comes first because std::equal would otherwise read past a
// short dump.
bool FlashHolds(SimProcess& sim, const std::vector<std::uint8_t>& image) {
  sim.Stop();
  const std::vector<std::uint8_t> dump = sim.Dump();
  return dump.size() >= image.size() && std::equal(image.begin(), image.end(), dump.begin());
}

// Values wrap at 256: step 7 and first 250 give 250, 1, 8.
std::vector<std::uint8_t> SteppedBytes(std::size_t size, unsigned step, unsigned first) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * step + first);
  return bytes;
}

// A file that cannot be opened yields an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SimProcess::SimProcess(fs::path simPath) : simPath_(std::move(simPath)), folder_(MakeFolder()) {
  link_ = folder_ / "ttyACM-sim";
}

SimProcess::~SimProcess() {
  Stop();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

// On false, error_ holds the reason. pid_ has room for one child, so call Stop before starting
// again.
bool SimProcess::Start(const std::string& chip, const std::vector<std::string>& extra, bool traced) {
  if (folder_.empty()) {
    error_ = "no temporary folder";
    return false;
  }
  std::vector<std::string> args = {simPath_.string(),
                                   "--chip",
                                   chip,
                                   "--link",
                                   link_.string(),
                                   "--dump",
                                   (folder_ / "flash.bin").string(),
                                   "--report",
                                   (folder_ / "report.json").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  // These pointers refer into the strings of args, which must not change or go away before the
  // spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<char*> environment;
  // An inherited trace setting is dropped, so that `traced` alone decides.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("CASTOREL_SIM_TRACE=", 0) != 0) environment.push_back(*e);
  }
  std::string traceSetting = "CASTOREL_SIM_TRACE=1";
  if (traced) environment.push_back(traceSetting.data());
  environment.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 makes on
  // stdout stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string log = (folder_ / "sim.log").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    // posix_spawn leaves the pid unspecified on failure; -1 makes a later Stop do nothing.
    pid_ = -1;
    error_ = "cannot start " + simPath_.string();
    return false;
  }

  // The simulator prints the link once it serves it.
  std::string line;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    // Zero means the child's stdout is closed. It can be seen because the parent has closed its
    // own write end, and it spares a dead child the full ten seconds.
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (line.find(link_.string()) == std::string::npos) {
    std::ifstream in(log);
    error_ = "castorel-sim did not come up: " + std::string(std::istreambuf_iterator<char>(in), {});
    Stop();
    return false;
  }
  return true;
}

void SimProcess::Stop() {
  // Besides allowing repeated calls, this keeps kill from getting 0 or -1, which address whole
  // groups of processes.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!WaitForExit(pid_, std::chrono::seconds(5))) {
    ::kill(pid_, SIGKILL);
    WaitForExit(pid_, std::chrono::seconds(5));
  }
  pid_ = -1;
}

std::vector<std::uint8_t> SimProcess::Dump() const { return ReadFileBytes(folder_ / "flash.bin"); }

// Only lines with all four fields count: "castorel-sim: 0.5 W 10,FF" gives letter W, address 0x10
// and value 0xFF, and the time is dropped. Start truncates the log, so commands of an earlier run
// are gone.
std::vector<TracedCommand> SimProcess::Trace() const {
  std::vector<TracedCommand> commands;
  std::ifstream log(folder_ / "sim.log");
  for (std::string line; std::getline(log, line);) {
    double time = 0;
    TracedCommand c;
    if (std::sscanf(line.c_str(), "castorel-sim: %lf %c %8X,%8X", &time, &c.letter, &c.address, &c.value) == 4) {
      commands.push_back(c);
    }
  }
  return commands;
}

std::optional<double> SimProcess::ReportValue(const std::string& key) const {
  std::ifstream in(folder_ / "report.json");
  // With exceptions off, a missing or broken report parses to a discarded value, which is_object
  // rejects below.
  const nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
  if (!report.is_object() || !report.contains(key) || !report[key].is_number()) return std::nullopt;
  return report[key].get<double>();
}

}  // namespace castorel::testing
