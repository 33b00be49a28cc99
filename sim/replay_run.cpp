/*
 * Plays the device side of a recording on a pseudo-terminal until the stop flag is set. The
 * recording is read whole into memory and turned into a ReplaySession, which decides what to
 * answer, while the PtyPort only moves bytes; the loop in RunReplay joins the two. Each round
 * waits for host bytes no longer than the next reply's due time, feeds them in, then sends what
 * has fallen due. When a report file is named, it is written at the start, at the first difference
 * and after the loop.
 */
#include "sim/replay_run.h"

#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "sim/pty_port.h"
#include "sim/replay_session.h"
#include "sim/sim_report.h"

namespace castorel::sim {
namespace {

// The pause between reads while no host has the port open, in milliseconds.
constexpr long kHostPollMs = 2;

void Log(const std::string& text) { std::fprintf(stderr, "castorel-sim: %s\n", text.c_str()); }

void WriteReplayReport(const std::string& path, const std::string& recordingPath, const recording::Recording& recording,
                       const ReplaySession& replay) {
  if (path.empty()) return;
  nlohmann::ordered_json report;
  report["mode"] = "replay";
  report["recording"] = recordingPath;
  report["recorded_tool"] = recording.header.value("tool", "");
  report["recorded_system"] = recording.header.value("system", "");
  report["recorded_side"] = recording.header.value("side", "");
  report["recorded_chip_id"] = recording.chipId ? recording::ChipIdText(*recording.chipId) : std::string();
  if (recording.result) {
    report["recorded_result"] = *recording.result;
  } else {
    report["recorded_result"] = nullptr;
  }
  // Kept in a local because items() only refers to the object: before C++23, calling it on the
  // temporary would leave the loop walking a destroyed one.
  const nlohmann::ordered_json replayReport = replay.Report();
  for (const auto& [key, value] : replayReport.items()) report[key] = value;
  const std::string text = report.dump(2) + "\n";
  WriteFileAtomically(path, text.data(), text.size());
}

}  // namespace

recording::Recording LoadRecording(const std::string& path) {
  // zlib reads a file that is not compressed as it is.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("--replay: cannot open " + path);
  std::string text;
  std::vector<char> buffer(1 << 16);
  int n = 0;
  while ((n = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    text.append(buffer.data(), static_cast<size_t>(n));
  }
  // Zero from gzread is the end of the data and a negative number an error. The result is kept
  // here so that the file is closed on both paths before the throw.
  const bool failed = n < 0;
  gzclose(file);
  if (failed) throw std::runtime_error("--replay: cannot read " + path);
  std::istringstream in(text);
  std::string problem;
  std::optional<recording::Recording> recording = recording::ReadRecording(in, &problem);
  if (!recording) throw std::runtime_error("--replay: " + path + ": " + problem);
  return std::move(*recording);
}

int RunReplay(const SimOptions& options, const SessionOptions& session, const sigset_t& waitMask,
              const volatile std::sig_atomic_t& stopRequested) {
  // Loaded before the port is made, so that a bad recording throws before an existing link is
  // replaced.
  const recording::Recording recording = LoadRecording(session.replayFile);
  ReplaySession replay(recording, options.realtime);
  PtyPort port(waitMask);
  if (!options.link.empty()) ReplaceSymlink(port.SlavePath(), options.link);
  WriteReplayReport(options.reportFile, session.replayFile, recording, replay);
  // Printed only once the link is in place, and flushed because stdout into a pipe is
  // block-buffered: a script waiting for this line can then open the path.
  std::printf("%s\n", options.link.empty() ? port.SlavePath().c_str() : options.link.c_str());
  std::fflush(stdout);

  std::vector<uint8_t> buffer(16384);
  bool told = false;
  while (!stopRequested) {
    int timeoutMs = -1;
    if (const auto due = replay.NextDue()) {
      // Rounded up, so that a reply due in 1.2 ms gives a timeout of 2. Rounded down, the wait
      // would end early and TakeDue would find nothing yet. A due time already past gives 0.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - ReplaySession::Clock::now());
      timeoutMs = static_cast<int>(std::max<long long>(0, wait.count()));
    }
    size_t received = 0;
    switch (port.Read(buffer, received, timeoutMs)) {
      case PtyPort::ReadResult::Data: replay.Feed({buffer.data(), received}, ReplaySession::Clock::now()); break;
      case PtyPort::ReadResult::HostAbsent: {
        const timespec pause{0, kHostPollMs * 1000 * 1000};
        // With no descriptors this is a plain sleep, but under waitMask, so that a stop signal
        // blocked elsewhere can end it. Without the pause the loop would spin on reads that fail
        // at once.
        ppoll(nullptr, 0, &pause, &waitMask);
        break;
      }
      case PtyPort::ReadResult::NoData: break;
    }
    const std::vector<uint8_t> due = replay.TakeDue(ReplaySession::Clock::now());
    if (!due.empty()) port.Send(due);
    // A difference is told once and does not end the loop: host bytes are still read until the
    // stop signal.
    if (replay.Difference() && !told) {
      told = true;
      std::fputs(("castorel-sim: " + DifferenceText(*replay.Difference())).c_str(), stderr);
      WriteReplayReport(options.reportFile, session.replayFile, recording, replay);
    }
  }
  // Must come before the last report: only here does a host that stopped short become a
  // difference, which the loop could not have told.
  replay.Finish();
  if (replay.Difference() && !told)
    std::fputs(("castorel-sim: " + DifferenceText(*replay.Difference())).c_str(), stderr);
  // The result is settled by now, so a report that cannot be written is only logged; the link is
  // still removed and the exit code kept.
  try {
    WriteReplayReport(options.reportFile, session.replayFile, recording, replay);
  } catch (const std::exception& e) {
    Log(e.what());
  }
  RemoveLinkIfOurs(options.link, port.SlavePath());
  return replay.Difference() ? 1 : 0;
}

}  // namespace castorel::sim
