#pragma once
// Everything castorel flash settles before a port opens: the devices, the inputs read from
// files, and how progress and the result are shown; or why the run cannot start.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/device_type.h"
#include "cli/flash/device_run.h"
#include "cli/flash/flash_inputs.h"
#include "cli/output/output_options.h"
#include "cli/platform/port_checks.h"
#include "cli/flash/progress_board.h"
#include "cli/flash/restart_check.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {

// The flash command's options as parsed; paths are relative to the folder the tool runs in.
struct FlashOptions {
  std::vector<std::string> ports;
  bool all = false;
  std::string model;
  std::string image;
  std::string dir;
  std::string applet;  // empty: the tool's own applet
  bool force = false;
  bool anyPort = false;
  bool json = false;
  std::string backup;                                       // empty: no backup before the run
  std::optional<std::chrono::milliseconds> restartTimeout;  // --restart-timeout
  bool requireRestart = false;
  bool noConfirm = false;
  bool wait = false;        // --wait given; `waitSeconds` empty waits until stopped
  std::string waitSeconds;  // as given after "--wait="
  bool watch = false;       // station mode
  std::string record;       // --record FILE, or DIR for several devices
};

// What the plan consults besides the options: the system's, or a made-up one in tests.
struct FlashSurroundings {
  std::function<std::vector<MonitorPort>()> scanMonitors;  // the boot monitors attached now
  PortCheckSystem portSystem;                              // monitorPorts are taken from the scan
  std::filesystem::path executableFolder;                  // where the tool's own applet lies
  // A port's USB location; not set: no port has one.
  std::function<std::optional<UsbLocation>(const std::string& openName)> usbLocationOf;

  static FlashSurroundings System();
};

struct FlashPlan {
  std::vector<DeviceTarget> targets;  // empty when --all finds no boot monitor
  FlashInputs inputs;
  std::optional<DeviceType> model;
  bool json = false;
  bool single = false;  // one --port: that device's own lines, no table
  ProgressMode progress = ProgressMode::kLines;
  bool trace = false;              // every monitor command and reply on stderr
  bool portsJustAppeared = false;  // after --wait: an open is tried again while the port settles
  RestartWatchRequest restart;
  bool requireRestart = false;              // a device not back as its model fails the run
  std::optional<DeviceType> expectedModel;  // --model, else the model the image is named for
};

struct PlanOrProblem {
  std::optional<FlashPlan> plan;
  FlashProblem problem{0, {}};
};

// Checks in the order the user meets them: model or image named, the ports (each with a USB
// identity when --require-restart asks for one), the folder, the image and the applet. Opens no port and leaves the
// current folder alone.
PlanOrProblem PlanFlash(const FlashOptions& options, const OutputOptions& output,
                        const FlashSurroundings& surroundings);

// The devices named by --port (or found for --all) as flash names and labels them, and why
// they cannot be used as named (empty when they can): for the other commands that open ports.
std::vector<DeviceTarget> PortTargets(const std::vector<std::string>& ports, bool all,
                                      const std::vector<MonitorPort>& monitors);
std::string PortTargetsProblem(const std::vector<DeviceTarget>& targets, const std::vector<MonitorPort>& monitors,
                               bool anyPort);

}  // namespace castorel::cli
