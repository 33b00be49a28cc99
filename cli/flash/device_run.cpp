#include "cli/flash/device_run.h"

#include "cli/platform/stop_signals.h"
#include "samba/programming_procedure.h"

namespace castorel::cli {
namespace {

using Clock = std::chrono::steady_clock;

class CliPlatform final : public ProgrammingPlatform {
 public:
  CliPlatform(SambaEnvironment environment, const std::vector<std::uint8_t>& applet)
      : m_environment(std::move(environment)), m_applet(applet) {}
  HResult InitializeCom() override { return kSOk; }  // no COM on this side
  void UninitializeCom() override {}
  std::unique_ptr<BootLibrary> CreateBootLibrary() override {
    auto client = std::make_unique<SambaClient>(m_environment);
    // The probe owns the client, so the client outlives every use of this.
    const SambaClient* reasons = client.get();
    auto probe = std::make_unique<ResetProbe>(
        std::move(client), m_findings, [reasons](std::int32_t handle) { return reasons->FailureReason(handle); });
    m_probe = probe.get();
    return probe;
  }
  // The procedure tells of the reset while the device is still open, so the probe is alive.
  void ResetWritten(std::int32_t errorCode) {
    if (m_probe != nullptr) m_probe->ResetWritten(errorCode);
  }
  // Read and checked before the device was opened.
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override { return m_applet; }
  const RunFindings& Findings() const { return m_findings; }

 private:
  SambaEnvironment m_environment;
  const std::vector<std::uint8_t>& m_applet;
  RunFindings m_findings;
  ResetProbe* m_probe = nullptr;  // owned by the procedure's boot library
};

class CliHost final : public ProgrammingHost {
 public:
  CliHost(std::string device, const std::vector<std::uint8_t>& image,
          const std::function<void(std::uint32_t, std::uint32_t)>& step, RunObserver& observer, DeviceOutcome& outcome,
          CliPlatform& platform)
      : m_device(std::move(device)), m_step(step), m_observer(observer), m_outcome(outcome), m_platform(platform) {
    m_view.count = static_cast<std::int32_t>(image.size());
    m_view.bytes = image.data();
  }
  std::optional<std::string> AskDeviceName() override { return m_device; }
  const FirmwareView* AskFirmware() override { return &m_view; }
  void ProgramStep(std::uint32_t written, std::uint32_t count) override { m_step(written, count); }
  void StageBegins(RunStage stage) override { m_observer.StageStarted(stage); }
  bool StopRequested() override { return cli::StopRequested(); }
  void ResetWritten(std::int32_t errorCode) override { m_platform.ResetWritten(errorCode); }
  void ChipIdentified(std::uint32_t raw, std::uint32_t /*masked*/) override {
    m_outcome.chipId = raw;
    m_observer.ChipIdRead(raw);
  }
  void ProgrammingDone(std::int32_t result, HResult lastHr) override {
    m_outcome.result = result;
    m_outcome.lastHr = lastHr;
    m_outcome.reset = m_platform.Findings().reset;
    m_outcome.openFailure = m_platform.Findings().openFailure;
  }

 private:
  std::string m_device;
  FirmwareView m_view;
  const std::function<void(std::uint32_t, std::uint32_t)>& m_step;
  RunObserver& m_observer;
  DeviceOutcome& m_outcome;
  CliPlatform& m_platform;
};

}  // namespace

DeviceOutcome RunOnDevice(const DeviceTarget& target, SambaEnvironment environment,
                          const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& applet,
                          RunObserver& observer, const std::function<void(std::uint32_t, std::uint32_t)>& step,
                          const RestartWatchRequest& restart) {
  DeviceOutcome outcome;
  outcome.target = target;
  // Before the run: once the chip resets, the monitor's port and its USB device are gone.
  const std::optional<UsbLocation> location =
      restart.confirm ? PortUsbLocation(target.openName) : std::optional<UsbLocation>();
  const Clock::time_point start = Clock::now();
  CliPlatform platform(std::move(environment), applet);
  CliHost host(target.openName, image, step, observer, outcome, platform);
  RunProgramming(platform, host);
  outcome.duration = Clock::now() - start;
  if (!location || outcome.result != 0) return outcome;
  if (outcome.reset == ResetOutcome::kNotSeen) {
    // The monitor still answers as the run left it: no firmware started.
    outcome.restart.state = RestartState::kNotSeen;
    return outcome;
  }
  if (outcome.reset != ResetOutcome::kSeen) return outcome;
  observer.RestartWatchBegins(outcome);
  outcome.restart = WatchPortForRestart(*location, restart.vendorId, restart.limit, [] { return StopRequested(); });
  outcome.restartWatchStopped = outcome.restart.state == RestartState::kNotChecked;
  return outcome;
}

}  // namespace castorel::cli
