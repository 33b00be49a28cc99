// castorel-sim: a simulated AT91SAM7S256/512 in its SAM-BA boot monitor,
// served on a pseudo-terminal.
#include <algorithm>
#include <array>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/chip.h"
#include "sim/device_recorder.h"
#include "sim/replay_run.h"
#include "sim/session_options.h"
#include "sim/monitor_session.h"
#include "sim/pty_port.h"
#include "sim/sim_options.h"
#include "sim/sim_report.h"
#include "sim/usb_gadget.h"
#include "sim/usb_sysfs_model.h"

namespace {

using namespace castorel::sim;

constexpr const char* kFooter =
    "Once the chip is ready the link path (or the pty slave's path without --link) is printed on stdout.\n"
    "SIGTERM, SIGINT or SIGHUP end the simulator cleanly: dump, report, link removed, exit code 0.\n"
    "Exit code 2: a bad command line; 1: a start-up failure, or with --replay a host whose bytes differed\n"
    "from the recording. CASTOREL_SIM_TRACE=1 logs every command with its device time on stderr.";

volatile std::sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int) { g_stopRequested = 1; }

// Stop signals stay blocked except while we wait, so they cannot cut into a
// command, and they always end a wait promptly.
sigset_t InstallStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, sig);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &stopSignals, &previous);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&previous, sig);
  return previous;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void LogLine(std::string_view text) {
  std::fprintf(stderr, "castorel-sim: %.*s\n", static_cast<int>(text.size()), text.data());
}

void SaveState(const SimOptions& options, Chip& chip) {
  try {
    if (!options.dumpFile.empty()) WriteFlashDump(options.dumpFile, chip.Flash());
    if (!options.reportFile.empty()) WriteReport(options.reportFile, chip);
  } catch (const std::exception& e) {
    LogLine(e.what());
  }
}

// A slow link takes its share of bytes once per pause.
constexpr long kLinkPauseMs = 20;
// Also how late a host's first command may be seen: a real device answers as soon as the
// port opens, so this stays short.
constexpr long kHostPollMs = 2;

void PauseBriefly(const sigset_t& waitMask, long milliseconds) {
  const timespec pause{0, milliseconds * 1000 * 1000};
  ppoll(nullptr, 0, &pause, &waitMask);
}

// The tty's name in the USB tree: the link's, so that a folder of links named as the kernel names
// ttys matches the tree.
std::string TtyName(const SimOptions& options, const std::string& slave) {
  if (!options.link.empty()) return std::filesystem::path(options.link).filename().string();
  return "ttyACM" + std::filesystem::path(slave).filename().string();
}

int Run(const SimOptions& options, const UsbModelOptions& usbOptions, const UsbGadgetOptions& gadgetOptions,
        const SessionOptions& sessionOptions) {
  const sigset_t waitMask = InstallStopSignals();
  if (!sessionOptions.replayFile.empty()) return RunReplay(options, sessionOptions, waitMask, g_stopRequested);

  ChipConfig config;
  config.model = options.model;
  config.chipId = options.chipId;
  config.allRegionsLocked = options.locked;
  config.nvmBits = {options.gpnvm, options.secure};
  config.failingPage = options.progErrorPage;
  config.realtime = options.realtime;
  // The kernel may end a sleep up to 50 us late by default; every page's wait would carry it.
  if (options.realtime) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  if (!options.flashImageFile.empty()) config.flashImage = ReadWholeFile(options.flashImageFile);
  Chip chip(config);
  chip.SetResetHandler([&] { SaveState(options, chip); });

  std::unique_ptr<PtyPort> pty;
  std::unique_ptr<UsbGadget> gadget;
  std::unique_ptr<HostPort> gadgetPort;
  std::string portPath;
  if (gadgetOptions.enabled) {
    gadget = std::make_unique<UsbGadget>(usbOptions, gadgetOptions, *options.model);
    auto ownPort = std::make_unique<GadgetPort>(*gadget, waitMask);
    GadgetPort& served = *ownPort;
    gadgetPort = std::move(ownPort);
    chip.SetResetHandler([&] {
      SaveState(options, chip);
      served.Forget();
      gadget->ChipReset();
    });
    constexpr std::chrono::seconds kEnumerationLimit{20};
    portPath = gadget->WaitForHostTty(kEnumerationLimit);
  } else {
    pty = std::make_unique<PtyPort>(waitMask);
    portPath = pty->SlavePath();
  }
  HostPort& port = pty ? static_cast<HostPort&>(*pty) : *gadgetPort;
  std::unique_ptr<UsbSysfsModel> usb;
  if (!usbOptions.sysfsRoot.empty()) {
    struct stat slave {};
    if (::stat(portPath.c_str(), &slave) != 0) throw std::runtime_error("cannot stat " + portPath);
    usb = std::make_unique<UsbSysfsModel>(usbOptions, *options.model, TtyName(options, portPath), slave.st_rdev);
    chip.SetResetHandler([&] {
      SaveState(options, chip);
      usb->ChipReset();
    });
  }
  std::unique_ptr<DeviceRecorder> recorder;
  if (!sessionOptions.recordFile.empty()) {
    nlohmann::ordered_json header;
    header["tool"] = "castorel-sim " CASTOREL_VERSION;
    header["system"] = "linux";
    header["side"] = "device";
    header["port"] = options.link.empty() ? portPath : options.link;
    header["command"] = RecordedSimCommandLine(sessionOptions.arguments);
    header["chip"] = options.model->name;
    recorder = std::make_unique<DeviceRecorder>(sessionOptions.recordFile, port, header);
    recorder->ChipId(chip.ChipId());
  }
  MonitorSession session(chip, recorder ? static_cast<ReplySink&>(*recorder) : port);
  session.SetLog(LogLine);
  if (options.versionReply) session.SetVersionReply(*options.versionReply);
  if (std::getenv("CASTOREL_SIM_TRACE") != nullptr) session.SetTrace(LogLine);
  session.SetCommandLimit(options.dropAfter ? options.dropAfter : options.stallAfter);
  session.SetCorruptUpload(options.corruptUpload);
  // On a real bus the kernel's link carries the bytes in its own time.
  session.SetLinkTimeModelled(!gadget);

  if (!options.link.empty()) ReplaceSymlink(portPath, options.link);
  std::printf("%s\n", options.link.empty() ? portPath.c_str() : options.link.c_str());
  std::fflush(stdout);

  std::vector<uint8_t> buffer(16384);
  // A slow link takes a small share every pause; the pty holds the rest, so the host's
  // writes stall once its buffer is full.
  const size_t readSize =
      options.linkRate
          ? static_cast<size_t>(std::clamp<uint64_t>(options.linkRate * kLinkPauseMs / 1000, 1, buffer.size()))
          : buffer.size();
  bool hostPresent = false;
  while (!g_stopRequested) {
    if (!port.IsOpen()) {
      sigsuspend(&waitMask);
      continue;
    }
    size_t received = 0;
    switch (port.Read(std::span(buffer).first(readSize), received, -1)) {
      case PtyPort::ReadResult::Data:
        hostPresent = true;
        if (recorder) recorder->HostBytes({buffer.data(), received});
        session.Feed({buffer.data(), received});
        if (options.linkRate) PauseBriefly(waitMask, kLinkPauseMs);
        if (options.dropAfter && session.LimitReached()) {
          RemoveLinkIfOurs(options.link, portPath);
          port.Close(1000);
        }
        break;
      case PtyPort::ReadResult::HostAbsent:
        // A device on USB does not see the host close its port: a half-received command
        // or upload stays and takes the next host's bytes.
        if (hostPresent) {
          hostPresent = false;
          ++chip.Stats().disconnects;
          if (recorder) recorder->HostGone();
        }
        // The master reports EIO continuously until a host opens the port.
        PauseBriefly(waitMask, kHostPollMs);
        break;
      case PtyPort::ReadResult::NoData: break;
    }
  }
  SaveState(options, chip);
  RemoveLinkIfOurs(options.link, portPath);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"A simulated AT91SAM7S256/512 in its SAM-BA boot monitor, served on a pseudo-terminal.", "castorel-sim"};
  app.footer(kFooter);
  SimOptions options;
  AddSimOptions(app, options);
  UsbModelOptions usbOptions;
  AddUsbModelOptions(app, usbOptions);
  UsbGadgetOptions gadgetOptions;
  AddUsbGadgetOptions(app, gadgetOptions);
  SessionOptions sessionOptions;
  AddSessionOptions(app, sessionOptions);
  sessionOptions.arguments.assign(argv, argv + argc);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help ends with 0; every other parse error is a usage error.
    if (app.exit(e) == 0) return 0;
    return 2;
  }
  if (const std::string problem = SessionOptionsProblem(options, sessionOptions); !problem.empty()) {
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", problem.c_str());
    return 2;
  }
  try {
    gadgetOptions.usbPathGiven = app.count("--usb-path") > 0;
    if (gadgetOptions.enabled && !usbOptions.sysfsRoot.empty()) {
      LogLine("--usb-gadget and --usb-sysfs exclude each other: the kernel keeps the gadget's tree");
      return 2;
    }
    return Run(options, usbOptions, gadgetOptions, sessionOptions);
  } catch (const std::exception& e) {
    LogLine(e.what());
    return 1;
  }
}
