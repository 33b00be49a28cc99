#pragma once
// One programming run against one device, with the inputs already read: the same procedure the
// program's wizard runs, over this tool's own client.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/device/device_target.h"
#include "cli/flash/device_check.h"
#include "cli/flash/restart_check.h"
#include "cli/flash/reset_probe.h"
#include "monitor/samba_client.h"
#include "samba/boot_library.h"
#include "samba/programming_procedure.h"

namespace castorel::cli {

struct DeviceOutcome;

// What a run tells as it goes, as the procedure reports it.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void StageStarted(RunStage stage) = 0;
  virtual void ChipIdRead(std::uint32_t chipId) = 0;
  // The programming is over (`outcome` holds all but the restart) and the watch for the
  // device's restart begins.
  virtual void RestartWatchBegins(const DeviceOutcome& /*outcome*/) {}
};

struct DeviceOutcome {
  DeviceTarget target;
  std::int32_t result = 0;
  HResult lastHr = 0;
  std::optional<std::uint32_t> chipId;
  ResetOutcome reset = ResetOutcome::kNotSent;
  std::string openFailure;                   // the system's reason when the port did not open
  std::string explanation;                   // the result's, told by what else holds the port; empty: the table's
  bool abandoned = false;                    // left in the middle of a block by a second stop signal
  std::string endedUtc;                      // filled by the caller
  std::chrono::duration<double> duration{};  // the programming alone, without the restart watch
  RestartFinding restart;
  DeviceCheck check;                 // the device's own checksums of what it holds
  bool restartWatchStopped = false;  // a stop signal ended the watch for the restart
  std::string backupError;           // not run: why its backup could not be made
};

// Runs the procedure; `step` receives the write progress, a chunk the device already held
// counting as written. Before writing, the device's page checksums leave out the chunks it holds;
// after the last chunk its checksum of the image's range must be the image's, or the run fails
// with ProgrammingResult::kDeviceDiffers and the chip is not reset. The port's USB location is taken
// before the run; after a run whose result is 0 and whose reset went out, the device is watched
// for as `restart` says until it comes back as a model or the limit passes (a stop signal ends
// the wait).
DeviceOutcome RunOnDevice(const DeviceTarget& target, SambaEnvironment environment,
                          const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& applet,
                          RunObserver& observer,
                          const std::function<void(std::uint32_t done, std::uint32_t total)>& step,
                          const RestartWatchRequest& restart = RestartWatchRequest::FromSettings());

}  // namespace castorel::cli
