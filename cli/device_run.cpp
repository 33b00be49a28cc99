#include "cli/device_run.h"

#include "cli/stop_gate.h"
#include "cli/stop_signals.h"
#include "samba/programming_procedure.h"

namespace castorel::cli {
namespace {

using Clock = std::chrono::steady_clock;

class CliPlatform final : public ProgrammingPlatform {
 public:
  CliPlatform(SambaEnvironment environment, const std::vector<std::uint8_t>& applet)
      : environment_(std::move(environment)), applet_(applet) {}
  HResult InitializeCom() override { return kSOk; }  // no COM on this side
  void UninitializeCom() override {}
  std::unique_ptr<BootLibrary> CreateBootLibrary() override {
    auto client = std::make_unique<SambaClient>(environment_);
    // The watch owns the client, so the client outlives every use of this.
    const SambaClient* reasons = client.get();
    auto watch = std::make_unique<RunWatch>(std::move(client), findings_,
                                            [reasons](std::int32_t handle) { return reasons->FailureReason(handle); });
    // Outside the watch: a call the gate refuses never reached the device.
    return std::make_unique<StopGate>(std::move(watch), StopRequested);
  }
  // Read and checked before the device was opened.
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override { return applet_; }
  const RunFindings& findings() const { return findings_; }

 private:
  SambaEnvironment environment_;
  const std::vector<std::uint8_t>& applet_;
  RunFindings findings_;
};

class CliHost final : public ProgrammingHost {
 public:
  CliHost(std::string device, const std::vector<std::uint8_t>& image,
          const std::function<void(std::uint32_t, std::uint32_t)>& step, RunObserver& observer, DeviceOutcome& outcome,
          CliPlatform& platform)
      : device_(std::move(device)), step_(step), observer_(observer), outcome_(outcome), platform_(platform) {
    view_.count = static_cast<std::int32_t>(image.size());
    view_.bytes = image.data();
  }
  std::optional<std::string> AskDeviceName() override { return device_; }
  const FirmwareView* AskFirmware() override { return &view_; }
  void ProgramStep(std::uint32_t written, std::uint32_t count) override { step_(written, count); }
  void StageBegins(RunStage stage) override { observer_.StageStarted(stage); }
  void ChipIdentified(std::uint32_t raw, std::uint32_t /*masked*/) override {
    outcome_.chipId = raw;
    observer_.ChipIdRead(raw);
  }
  void ProgrammingDone(std::int32_t result, HResult lastHr) override {
    outcome_.result = result;
    outcome_.lastHr = lastHr;
    outcome_.reset = platform_.findings().reset;
    outcome_.openFailure = platform_.findings().openFailure;
  }

 private:
  std::string device_;
  FirmwareView view_;
  const std::function<void(std::uint32_t, std::uint32_t)>& step_;
  RunObserver& observer_;
  DeviceOutcome& outcome_;
  CliPlatform& platform_;
};

}  // namespace

DeviceOutcome RunOnDevice(const DeviceTarget& target, SambaEnvironment environment,
                          const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& applet,
                          RunObserver& observer, const std::function<void(std::uint32_t, std::uint32_t)>& step) {
  DeviceOutcome outcome;
  outcome.target = target;
  const Clock::time_point start = Clock::now();
  // Declared before the host, which keeps a reference to it: locals are destroyed in reverse
  // order, so the platform goes last.
  CliPlatform platform(std::move(environment), applet);
  CliHost host(target.openName, image, step, observer, outcome, platform);
  RunProgramming(platform, host);
  // Measured on the steady clock, so a change of the system time during a run cannot distort it.
  outcome.duration = Clock::now() - start;
  return outcome;
}

}  // namespace castorel::cli
