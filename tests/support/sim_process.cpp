/*
 * Runs the simulator as a background child and reads back the files it leaves in a private
 * temporary folder. Start points the link, dump and report into that folder and sends stderr to a
 * log there, which serves both the trace and the error text of a failed start. Stop drops the
 * process but keeps the folder, so the results stay readable until the destructor. The free
 * functions make, store and compare byte images for the tests.
 */
#include "tests/support/sim_process.h"

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace castorel::testing {
namespace {

namespace fs = std::filesystem;

// Returns an empty path on failure, which Start reports as an error and the destructor skips.
fs::path MakeFolder() {
  std::string pattern = (fs::temp_directory_path() / "castorel-sim-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

// Stopping first lets the simulator write its final dump. The size check keeps std::equal from
// reading past a short dump, while bytes beyond the image are ignored.
bool FlashHolds(SimProcess& sim, const std::vector<std::uint8_t>& image) {
  sim.Stop();
  const std::vector<std::uint8_t> dump = sim.Dump();
  return dump.size() >= image.size() && std::equal(image.begin(), image.end(), dump.begin());
}

std::vector<std::uint8_t> SteppedBytes(std::size_t size, unsigned step, unsigned first) {
  std::vector<std::uint8_t> bytes(size);
  // The cast keeps the low eight bits, so values wrap: step 7 from 250 gives 250, 1, 8.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * step + first);
  return bytes;
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The link is built from m_folder, which works because the header declares m_folder before m_link.
SimProcess::SimProcess(fs::path simPath, const std::string& linkName)
    : m_simPath(std::move(simPath)), m_folder(MakeFolder()), m_link(m_folder / linkName) {}

SimProcess::~SimProcess() {
  Stop();
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!m_folder.empty()) fs::remove_all(m_folder, ec);
}

bool SimProcess::Start(const std::string& chip, const std::vector<std::string>& extra, bool traced) {
  Stop();
  if (m_folder.empty()) {
    m_error = "no temporary folder";
    return false;
  }
  std::vector<std::string> argv = {m_simPath.string(),
                                   "--chip",
                                   chip,
                                   "--link",
                                   m_link.string(),
                                   "--dump",
                                   (m_folder / "flash.bin").string(),
                                   "--report",
                                   (m_folder / "report.json").string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // Removing the inherited variable keeps an untraced run untraced even if the test's own
  // environment has it set.
  ChildOptions options{
      .unset = {"CASTOREL_SIM_TRACE"}, .out = Stream::Pipe(), .err = Stream::ToFile(m_folder / "sim.log")};
  if (traced) options.environment["CASTOREL_SIM_TRACE"] = "1";
  m_process = std::make_unique<Child>(argv, options);

  // The simulator prints the link once it serves it.
  const bool ready =
      m_process->WaitFor([&] { return m_process->Out().find('\n') != std::string::npos; }, std::chrono::seconds(10));
  // The output must be exactly the link and a newline; a different first line counts as a failed
  // start.
  if (ready && m_process->Out() == m_link.string() + "\n") return true;
  std::ifstream log(m_folder / "sim.log");
  // Gathered before Stop, which destroys the child that holds this output.
  m_error = "castorel-sim did not come up: " + m_process->Result().startError + m_process->Out() +
            std::string(std::istreambuf_iterator<char>(log), {});
  Stop();
  return false;
}

int SimProcess::Stop() {
  if (!m_process) return -1;
  m_process->Signal(SIGTERM);
  // The code is copied out because Wait returns a reference into the child, which goes on the next
  // line.
  const int exitCode = m_process->Wait(std::chrono::seconds(5)).exitCode;
  m_process.reset();
  return exitCode;
}

bool SimProcess::Running() { return m_process && m_process->Running(); }

std::vector<std::uint8_t> SimProcess::Dump() const { return ReadFileBytes(m_folder / "flash.bin"); }

std::vector<TracedCommand> SimProcess::Trace() const {
  std::vector<TracedCommand> commands;
  std::ifstream log(m_folder / "sim.log");
  for (std::string line; std::getline(log, line);) {
    double time = 0;
    TracedCommand c;
    // Only lines that fill all four fields count, so other log text is skipped. "castorel-sim: 0.5
    // W 08000000,00000010" gives letter W, address 0x08000000 and value 16.
    if (std::sscanf(line.c_str(), "castorel-sim: %lf %c %8X,%8X", &time, &c.letter, &c.address, &c.value) == 4) {
      commands.push_back(c);
    }
  }
  return commands;
}

std::string SimProcess::ReportText() const {
  std::ifstream in(m_folder / "report.json");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<double> SimProcess::ReportValue(const std::string& key) const {
  // With exceptions off, a missing or half-written report parses to a discarded value, which is no
  // object and so gives nullopt.
  const nlohmann::json report = nlohmann::json::parse(ReportText(), nullptr, false);
  if (!report.is_object() || !report.contains(key) || !report[key].is_number()) return std::nullopt;
  return report[key].get<double>();
}

}  // namespace castorel::testing
