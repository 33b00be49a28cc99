#pragma once
// Station mode (flash --watch): every boot monitor that appears is flashed once as soon as it is
// seen, in parallel, until a stop signal; then the runs in progress reach their safe stop and the
// summary is printed.
//
// A device is flashed once per appearance: after its run, good or not, its port must be missing
// from a scan that began after the run ended before it is flashed again. While a run lasts, its
// port's absence from a scan means nothing (on Windows a port held by the run does not open for
// the scan).

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "cli/flash/flash_plan.h"
#include "cli/platform/port_checks.h"
#include "cli/flash/wait_for_monitor.h"
#include "cli/flash/flash_backup.h"
#include "cli/device/session_record.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {

struct StationSetup {
  std::function<std::vector<MonitorPort>()> scan;
  PortCheckSystem portSystem;  // monitorPorts are taken from each scan
  // A port's USB location, asked for a port that appears under --require-restart; not set: no
  // port has one.
  std::function<std::optional<UsbLocation>(const std::string& openName)> usbLocationOf;
  std::chrono::milliseconds interval = kMonitorPollInterval;
  // --backup FOLDER: each device's flash saved to a file of its own in the folder before its run;
  // a device whose backup fails is not written, and has no record.
  std::optional<BackupPlan> backup;
  // --record FOLDER: each device's session (its backup and its run) in a file of its own.
  std::shared_ptr<SessionRecorder> recorder;
};

// Runs until a stop signal. The exit code: 0 when every device finished well (none at all
// included), 1 when any failed or was interrupted; under --require-restart a device written but
// not back as its model counts as failed. A second signal abandons the runs in
// progress, records them as they stand and ends the process (EndAbandoned).
int RunStation(const FlashPlan& plan, const StationSetup& setup);

}  // namespace castorel::cli
