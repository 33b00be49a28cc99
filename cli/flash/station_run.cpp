#include "cli/flash/station_run.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/flash/flash_record.h"
#include "cli/flash/flash_recording.h"
#include "cli/flash/flash_report.h"
#include "cli/flash/flash_result.h"
#include "cli/device/monitor_trace.h"
#include "cli/device/settling_open.h"
#include "cli/platform/platform_help.h"
#include "cli/platform/platform_path.h"
#include "cli/platform/port_presence.h"
#include "cli/flash/run_ledger.h"
#include "cli/flash/station_board.h"
#include "cli/flash/station_report.h"
#include "cli/platform/stop_signals.h"
#include "cli/platform/terminal_kind.h"
#include "cli/output/text_wrap.h"
#include "cli/flash/restart_report.h"
#include "common/result_codes.h"
#include "history/update_history.h"

namespace castorel::cli {
namespace {

using Clock = std::chrono::steady_clock;

class QuietObserver final : public RunObserver {
 public:
  void StageStarted(RunStage) override {}
  void ChipIdRead(std::uint32_t) override {}
};

// Writes the station's records in a thread of its own, each time all that came since the last
// write as one bundle: a history whose file system is slow holds up no line, device or stop.
class StationRecorder {
 public:
  StationRecorder() : m_thread([this] { Run(); }) {}
  ~StationRecorder() { Finish(); }
  StationRecorder(const StationRecorder&) = delete;
  StationRecorder& operator=(const StationRecorder&) = delete;

  void Add(UpdateRecord record) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(record));
    m_wake.notify_all();
  }
  // What is not yet handed to the history, taken away (for an abandon).
  std::vector<UpdateRecord> TakeQueued() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_queue, {});
  }
  // Writes what is left and ends the thread.
  void Finish() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_closing = true;
      m_wake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
      if (m_queue.empty()) return;
      std::vector<UpdateRecord> bundle = std::exchange(m_queue, {});
      lock.unlock();
      RecordInHistory(bundle);
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<UpdateRecord> m_queue;
  bool m_closing = false;
  std::thread m_thread;
};

// One device from its appearance until its port has gone again.
struct StationDevice {
  DeviceTarget target;
  std::string appearance;             // a device that comes at the same name is another one
  std::unique_ptr<RunLedger> ledger;  // while it runs: what a second signal records
  std::thread thread;
  bool running = true;
  bool ended = false;     // its thread has left the run; the outcome is set
  bool reported = false;  // its line printed and its record written
  Clock::time_point endedAt;
  DeviceOutcome outcome;
  std::optional<BackupMade> backup;
  std::string backupProblem;  // set when its backup failed: it was not run
};

class Station {
 public:
  Station(const FlashPlan& plan, const StationSetup& setup)
      : m_plan(plan),
        m_setup(setup),
        m_board(plan.progress == ProgressMode::kLive),
        m_sha256(Sha256Hex(plan.inputs.image)),
        m_trace(plan.trace ? std::make_shared<TraceLog>() : nullptr) {}

  int Run() {
    const Clock::time_point start = m_start;
    const std::string startedUtc = m_startedUtc;
    m_board.Notice(HeaderText());
    const StopHooks hooks([this](int signal) { Stopping(signal); }, [this](int signal) { Abandon(signal); });
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!StopRequested()) {
      const Clock::time_point scanStart = Clock::now();
      lock.unlock();
      const std::vector<MonitorPort> monitors = m_setup.scan();
      lock.lock();
      ReportEnded();
      Follow(monitors, scanStart);
      m_board.Tally(StationTallyText(Tally()));
      m_wake.wait_until(lock, scanStart + m_setup.interval, [this] { return StopRequested() || AnyEnded(); });
    }
    // The runs in progress reach their safe stop on their own; each is reported as it ends.
    while (std::any_of(m_devices.begin(), m_devices.end(), [](const auto& d) { return d.second->running; })) {
      m_wake.wait(lock, [this] { return AnyEnded(); });
      ReportEnded();
      m_board.Tally(StationTallyText(Tally()));
    }
    lock.unlock();
    m_recorder.Finish();
    lock.lock();
    m_board.Close();
    const int signal = StopSignals::Caught();
    const std::string stoppedBy = signal != 0 ? SignalName(signal) : "a stop";
    const std::chrono::duration<double> ran = Clock::now() - start;
    const std::string out = m_plan.json ? StationSummaryJson(m_tally, stoppedBy, startedUtc, UtcNowText(), ran)
                                        : StationSummaryText(m_tally, stoppedBy, ran);
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    return m_tally.AllWell() ? ExitCode::kDone : ExitCode::kFailed;
  }

 private:
  std::string HeaderText() const {
    std::string text = "Station: writing " + Utf8Path(m_plan.inputs.imagePath);
    if (!m_plan.inputs.versionText.empty()) text += " (version " + m_plan.inputs.versionText + ")";
    text += ", " + std::to_string(m_plan.inputs.image.size()) +
            " bytes, to every boot monitor that appears, once each time it is plugged in. " + SecondStopName(SIGINT) +
            " stops after the runs in progress.";
    return WrapText(text, ProseColumnsOf(2)) + "\n";
  }

  bool AnyEnded() const {
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [](const auto& d) { return d.second->ended && !d.second->reported; });
  }

  StationTally Tally() const {
    StationTally tally = m_tally;
    for (const auto& [path, device] : m_devices) {
      if (device->running)
        ++tally.inProgress;
      else
        ++tally.waiting;
    }
    return tally;
  }

  // Starts a run on each monitor not yet known; forgets a finished device whose port is gone.
  void Follow(const std::vector<MonitorPort>& monitors, Clock::time_point scanStart) {
    std::set<std::string> present;
    for (const MonitorPort& monitor : monitors) present.insert(monitor.path);
    for (auto it = m_devices.begin(); it != m_devices.end();) {
      const StationDevice& device = *it->second;
      const bool gone = !device.running && device.reported && device.endedAt < scanStart &&
                        (!present.count(it->first) || PortAppearance(it->first) != device.appearance);
      it = gone ? m_devices.erase(it) : std::next(it);
    }
    if (StopRequested()) return;
    PortCheckSystem system = m_setup.portSystem;
    for (const MonitorPort& monitor : monitors) system.monitorPorts.push_back(monitor.path);
    for (const MonitorPort& monitor : monitors) {
      if (m_devices.count(monitor.path)) continue;
      auto device = std::make_unique<StationDevice>();
      device->target = {monitor.path, monitor.path};
      device->appearance = PortAppearance(monitor.path);
      std::string refusal = PortRefusal(monitor.path, system, false);
      if (refusal.empty() && m_plan.requireRestart &&
          (!m_setup.usbLocationOf || !m_setup.usbLocationOf(monitor.path))) {
        refusal = "--require-restart: " + monitor.path + " is no port of a USB device (" + PortsWithoutUsbText() +
                  "), so its restart cannot be seen; "
                  "it is not flashed";
      }
      if (!refusal.empty()) {
        // Told once per appearance, like a run.
        m_board.Notice("castorel flash: " + refusal + "\n");
        device->running = false;
        device->ended = device->reported = true;
        device->endedAt = Clock::now();
        m_devices.emplace(monitor.path, std::move(device));
        continue;
      }
      // With a backup to make first, the ledger comes with the run (a second signal then
      // records nothing of a device not yet written).
      if (!m_setup.backup) device->ledger = std::make_unique<RunLedger>(std::vector<DeviceTarget>{device->target});
      StationDevice* run = device.get();
      m_devices.emplace(monitor.path, std::move(device));
      run->thread = std::thread([this, run] { RunDevice(*run); });
    }
  }

  // Its backup before its run; false when there is none, and the device's turn is over.
  bool Backup(StationDevice& device, const std::shared_ptr<DeviceRecording>& recording) {
    const Clock::time_point start = Clock::now();
    const std::filesystem::path file =
        m_setup.backup->path / PathFromUtf8(BackupFileName(UtcNowText(), device.target.label));
    const BackupAttempt attempt = MakeBackup(file, device.target, ProgressMode::kQuiet, StopRequested, recording, true);
    std::string problem = attempt.problem;
    if (attempt.made && StopRequested()) {
      problem = "stopped before the run on " + device.target.label + " (its backup is in " +
                Utf8Path(attempt.made->file) + ")";
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (problem.empty()) {
      if (m_plan.progress != ProgressMode::kQuiet) m_board.Notice(BackupMadeText(device.target, *attempt.made));
      device.backup = attempt.made;
      device.ledger = std::make_unique<RunLedger>(std::vector<DeviceTarget>{device.target});
      return true;
    }
    device.backupProblem = WrapText("castorel flash: " + problem + "; nothing was written to it", ProseColumnsOf(2)) +
                           "\n" + attempt.failureText;
    device.outcome.target = device.target;
    device.outcome.result = ProgrammingResult::kNotRun;
    device.outcome.backupError = attempt.made ? problem : BackupFailureReason(attempt);
    device.outcome.chipId = attempt.chipId;
    device.outcome.openFailure = attempt.openFailure;
    device.outcome.endedUtc = UtcNowText();
    device.outcome.duration = Clock::now() - start;
    device.ended = true;
    device.endedAt = Clock::now();
    m_wake.notify_all();
    return false;
  }

  // One device's update, after its backup when there is one.
  void RunDevice(StationDevice& device) {
    // The device's session, its backup's reads included, ends (and its file with the result)
    // when this run does.
    const std::shared_ptr<DeviceRecording> recording =
        std::move(BeginRecordings(m_setup.recorder.get(), {device.target}).front());
    if (m_setup.backup && !Backup(device, recording)) return;
    // Each device has just appeared: its port may still be settling.
    SambaEnvironment environment = WithSettlingOpen(SambaEnvironment::Platform());
    environment = TracedEnvironment(std::move(environment), m_trace, device.target.label, recording);
    QuietObserver quiet;
    LedgerObserver ledgerObserver(quiet, *device.ledger, 0);
    RecordingObserver observer(ledgerObserver, recording);
    DeviceOutcome outcome = RunOnDevice(
        device.target, std::move(environment), m_plan.inputs.image, m_plan.inputs.applet, observer,
        [](std::uint32_t, std::uint32_t) {}, m_plan.restart);
    if (recording) recording->NoteResult(outcome.result);
    outcome.endedUtc = UtcNowText();
    device.ledger->Finished(0, outcome);
    const std::lock_guard<std::mutex> lock(m_mutex);
    device.outcome = std::move(outcome);
    device.ended = true;
    device.endedAt = Clock::now();
    m_wake.notify_all();
  }

  // Lines and records of the runs that ended since the last look. Mutex held.
  void ReportEnded() {
    if (m_abandoning) return;  // the abandon has recorded them and is ending the process
    for (auto& [path, device] : m_devices) {
      if (!device->ended || device->reported) continue;
      if (device->thread.joinable()) device->thread.join();
      device->running = false;
      if (!device->backupProblem.empty()) {
        // No run: a line for the log, and no record.
        ++m_tally.failed;
        m_board.Device(m_plan.json ? ResultJson({device->outcome},
                                                {RecordOf(device->outcome, m_plan.inputs, m_plan.model, m_sha256)},
                                                m_plan.inputs.image.size())
                                   : StationBackupFailedLine(device->outcome, m_plan.inputs.imagePath),
                       device->backupProblem);
        device->reported = true;
        continue;
      }
      UpdateRecord record = RecordOf(device->outcome, m_plan.inputs, m_plan.model, m_sha256);
      if (device->backup) {
        record.backupFile = Utf8Path(device->backup->file);
        record.backupSha256 = device->backup->sha256;
      }
      m_tally.Count(device->outcome,
                    m_plan.requireRestart && !RestartedAsExpected(device->outcome, m_plan.expectedModel));
      const std::string out = m_plan.json ? ResultJson({device->outcome}, {record}, m_plan.inputs.image.size())
                                          : StationDeviceLine(device->outcome, record);
      m_board.Device(out, FailureText(device->outcome));
      m_recorder.Add(std::move(record));
      device->reported = true;
    }
  }

  // Why a device failed, or how its restart went wrong, for stderr.
  std::string FailureText(const DeviceOutcome& outcome) const {
    const std::size_t columns = ProseColumnsOf(2);
    if (Succeeded(outcome)) {
      if (!RestartWentWrong(outcome, m_plan.expectedModel)) return {};
      const std::string restart = RestartSentence(outcome, m_plan.expectedModel);
      return restart.empty() ? std::string() : WrapText(outcome.target.label + ": " + restart, columns) + "\n";
    }
    std::string text =
        WrapText(outcome.target.label + ": " + ClosingSentence(outcome, m_plan.inputs.image.size()), columns) + "\n";
    if (const std::string port = OpenFailureText(outcome); !port.empty()) text += WrapText(port, columns) + "\n";
    return text + WrapText(Explanation(outcome), columns) + "\n";
  }

  // The first signal: no new runs; those in progress are told to stop at their next safe point
  // by StopRequested, as in any flash.
  void Stopping(int signal) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (std::any_of(m_devices.begin(), m_devices.end(), [](const auto& d) { return d.second->running; })) {
      m_board.Notice(StoppingNotice(signal));
    }
    m_wake.notify_all();
  }

  // The second: each run still going is recorded as it stands, then the process ends.
  void Abandon(int signal) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_abandoning = true;
    std::vector<DeviceOutcome> abandoned;
    for (const auto& [path, device] : m_devices) {
      if (device->reported || !device->ledger) continue;
      for (const DeviceOutcome& outcome : device->ledger->AsAbandoned()) abandoned.push_back(outcome);
    }
    FlashResult result = ResultOf(m_plan, std::move(abandoned));
    m_board.Close();
    m_board.Notice(AbandonNotice(signal, result));
    if (m_plan.json) {
      // The lines of the devices cut short, then the summary: the document a script reads.
      StationTally tally = m_tally;
      std::string out;
      for (std::size_t i = 0; i < result.outcomes.size(); ++i) {
        tally.Count(result.outcomes[i]);
        out += ResultJson({result.outcomes[i]}, {result.records[i]}, m_plan.inputs.image.size());
      }
      out += StationSummaryJson(tally, SignalName(signal), m_startedUtc, UtcNowText(), Clock::now() - m_start);
      std::fputs(out.c_str(), stdout);
      std::fflush(stdout);
    }
    std::vector<UpdateRecord> records = m_recorder.TakeQueued();
    records.insert(records.end(), result.records.begin(), result.records.end());
    RecordWithoutWaiting(records);
  }

  const FlashPlan& m_plan;
  const StationSetup& m_setup;
  StationBoard m_board;
  const std::string m_sha256;
  const std::shared_ptr<TraceLog> m_trace;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::map<std::string, std::unique_ptr<StationDevice>> m_devices;
  StationTally m_tally;  // finished devices
  bool m_abandoning = false;
  const Clock::time_point m_start = Clock::now();
  const std::string m_startedUtc = UtcNowText();
  StationRecorder m_recorder;
};

}  // namespace

int RunStation(const FlashPlan& plan, const StationSetup& setup) {
  const StopSignals signals;
  Station station(plan, setup);
  return station.Run();
}

}  // namespace castorel::cli
