#include "cli/flash/device_run.h"

#include "cli/device/device_report.h"
#include "cli/platform/stop_signals.h"
#include "samba/programming_errors.h"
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
    SambaClient* reasons = client.get();
    m_client = reasons;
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
  // The run's own client and its open handle, for the host's checksum calls while the device is open.
  SambaClient* Client() const { return m_client; }
  std::optional<std::int32_t> Handle() const { return m_probe != nullptr ? m_probe->Handle() : std::nullopt; }

 private:
  SambaEnvironment m_environment;
  const std::vector<std::uint8_t>& m_applet;
  RunFindings m_findings;
  ResetProbe* m_probe = nullptr;    // owned by the procedure's boot library
  SambaClient* m_client = nullptr;  // owned by the probe
};

class CliHost final : public ProgrammingHost {
 public:
  CliHost(std::string device, const std::vector<std::uint8_t>& image,
          const std::function<void(std::uint32_t, std::uint32_t)>& step, RunObserver& observer, DeviceOutcome& outcome,
          CliPlatform& platform)
      : m_device(std::move(device)),
        m_image(image),
        m_step(step),
        m_observer(observer),
        m_outcome(outcome),
        m_platform(platform) {
    m_view.count = static_cast<std::int32_t>(image.size());
    m_view.bytes = image.data();
  }
  std::optional<std::string> AskDeviceName() override { return m_device; }
  const FirmwareView* AskFirmware() override { return &m_view; }
  void ProgramStep(std::uint32_t written, std::uint32_t count) override { m_step(written, count); }
  void StageBegins(RunStage stage) override { m_observer.StageStarted(stage); }
  bool StopRequested() override { return cli::StopRequested(); }
  void ResetWritten(std::int32_t errorCode) override { m_platform.ResetWritten(errorCode); }
  void WriteBegins(std::uint32_t bufferAddress, std::uint32_t bufferBytes) override {
    const std::optional<std::int32_t> handle = m_platform.Handle();
    if (m_platform.Client() == nullptr || !handle) {
      throw ProgrammingFailure(ProgrammingResult::kInternalFailure, "no open device to check");
    }
    m_checker.emplace(*m_platform.Client(), *handle, m_image, m_outcome.check);
    m_checker->ReadPageChecksums(bufferAddress, bufferBytes);
  }
  bool ChunkWanted(std::uint32_t offset, std::uint32_t count) override {
    return !m_checker || m_checker->ChunkWanted(offset, count);
  }
  std::int32_t CheckWritten() override {
    // No write without the device's word that it holds the image.
    if (!m_checker) throw ProgrammingFailure(ProgrammingResult::kInternalFailure, "the write was not checked");
    return m_checker->CheckWritten();
  }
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
  const std::vector<std::uint8_t>& m_image;
  FirmwareView m_view;
  std::optional<FlashChecker> m_checker;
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
  // Once, right after the run: the programs that hold the port now are the ones that took its answers.
  outcome.explanation = ExplainDeviceResult(outcome.result, outcome.lastHr, target);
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
