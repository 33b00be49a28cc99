// castorel read: the device's flash, or its first N bytes, into a file, read only. The file is
// written whole or not at all: the bytes are read into memory first, then written beside FILE
// under a temporary name and renamed, so a failure or Ctrl-C leaves neither FILE nor a
// temporary file behind.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/device/device_access.h"
#include "cli/device/device_report.h"
#include "cli/flash/flash_plan.h"
#include "cli/output/json_output.h"
#include "cli/platform/platform_help.h"
#include "cli/platform/platform_path.h"
#include "cli/device/read_inputs.h"
#include "cli/platform/stop_signals.h"
#include "cli/platform/terminal_kind.h"
#include "cli/output/text_wrap.h"
#include "cli/platform/whole_file_write.h"
#include "common/result_codes.h"
#include "history/update_history.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel::cli {
namespace {

// The size stays text until RunRead parses it, so that error messages can quote what the user
// typed.
struct ReadOptions {
  std::string port;
  std::string size;
  std::string file;
  bool force = false;
  bool anyPort = false;
  bool json = false;
  std::string record;  // --record FILE
};

// Writes to stderr alone, so a usage error produces no JSON even with --json. The caller returns
// the result as its exit code.
int Usage(const std::string& message) {
  std::fprintf(stderr, "%s\nRun with --help for more information.\n",
               WrapText("castorel read: " + message, ProseColumnsOf(2)).c_str());
  return ExitCode::kUsage;
}

void WriteJson(const Json& device) {
  std::fputs(JsonLine(DevicesEnvelope(Json::array({device}))).c_str(), stdout);
  // Flushed at once because a signal's default action can end the process without writing out
  // stdio buffers.
  std::fflush(stdout);
}

// The device's object: "file" always, as the full path; what was saved only once it was.
Json ReadJson(const DeviceTarget& target, std::int32_t code, std::optional<std::uint32_t> chipId,
              const std::string& openFailure, const std::filesystem::path& file) {
  Json device = DeviceJson(target, code, chipId, openFailure);
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  // The error_code form does not throw; when no absolute path can be made, the path is reported as
  // the user gave it.
  device["file"] = Utf8Path(ec ? file : absolute);
  return device;
}

// With --json the failure goes out twice, as an object on stdout for a script and as an
// explanation on stderr for the person.
int DeviceFailed(const ReadOptions& options, const DeviceTarget& target, std::int32_t code,
                 const std::string& openFailure, std::optional<std::uint32_t> chipId) {
  if (options.json) WriteJson(ReadJson(target, code, chipId, openFailure, PathFromUtf8(options.file)));
  std::fputs(DeviceFailureText("castorel read", target, code, openFailure, chipId, ProseColumnsOf(2)).c_str(), stderr);
  return ExitCode::kFailed;
}

// Checks size, file and port before the device is opened, so those mistakes cost no device access.
// Only the comparison of the size with the chip's flash has to wait until the chip is identified.
// Then the bytes are read into memory, a stop is looked for, the file is written and the outcome
// is reported.
int RunRead(const ReadOptions& options, const OutputOptions& output) {
  std::optional<std::size_t> size;
  if (!options.size.empty()) {
    std::string why;
    size = ParseReadSize(options.size, &why);
    if (!size) return Usage("--size " + options.size + ": " + why);
  }
  const std::filesystem::path file = PathFromUtf8(options.file);
  // Asked before the read, so that a long read is not spent on a file that cannot be written.
  // WriteWholeFile gets the force flag again, as FILE can appear in the meantime.
  if (std::string problem = OutputFileProblem(file, options.force); !problem.empty()) return Usage(problem);

  const std::vector<MonitorPort> monitors = ScanUsbMonitors();
  const std::vector<DeviceTarget> targets = PortTargets({options.port}, false, monitors);
  if (std::string problem = PortTargetsProblem(targets, monitors, options.anyPort); !problem.empty()) {
    return Usage(problem);
  }
  const DeviceTarget& target = targets.front();

  std::shared_ptr<DeviceRecording> recording;
  if (!options.record.empty()) {
    std::string problem;
    const auto recorder = SessionRecorder::Create(options.record, false, output.arguments, {}, &problem);
    if (recorder) recording = recorder->Begin(target, &problem);
    // A recording that was asked for but cannot start ends the command before the device is
    // opened, rather than letting it run unrecorded.
    if (!recording) return Usage(problem);
  }
  const auto trace = output.verbose ? std::make_shared<TraceLog>() : nullptr;
  DeviceAccess device(target, trace, recording);
  if (const std::int32_t e = device.Open()) return DeviceFailed(options, target, e, device.OpenFailure(), {});
  std::uint32_t chipId = 0;
  const chip::ChipModel* model = nullptr;
  if (const std::int32_t e = IdentifyChip(device, &chipId, &model)) {
    // The ID is passed on only when the chip was read and not accepted. After another failure
    // chipId may still hold its initial 0, which would look like a real answer.
    return DeviceFailed(options, target, e, {},
                        e == ProgrammingResult::kChipNotAccepted ? std::optional(chipId) : std::nullopt);
  }
  // Without --size the whole flash is read. On a chip with 262144 bytes, --size 0x1000 reads 4096,
  // while 300000 is refused below although it is under the limit named in the option's help.
  const std::size_t count = size.value_or(static_cast<std::size_t>(model->flashBytes));
  if (count > static_cast<std::size_t>(model->flashBytes)) {
    return Usage("--size " + options.size + " is more than the " + std::to_string(model->flashBytes) +
                 " bytes of flash of this " + model->name);
  }

  std::vector<std::uint8_t> bytes;
  // Stays in scope from before the read until the function returns, so a stop during the read or
  // the file write is still known when Caught is asked below.
  const StopSignals stopSignals;
  std::int32_t result = DeviceError::kNone;
  {
    // The inner block destroys the progress display before any result or error text is printed.
    ReadProgress progress(ReadProgressMode(output), target.label, count);
    result = device.ReadFlash(
        count, bytes, [&](std::size_t done) { progress.Update(done); }, StopRequested);
  }
  // A stop that comes once the bytes are read still keeps them out of FILE.
  if (result == DeviceError::kNone && StopRequested()) result = ProgrammingResult::kInterrupted;
  std::string fileProblem;
  if (result == DeviceError::kNone) fileProblem = WriteWholeFile(file, bytes, options.force);
  // True only when both the read and the file write succeeded. If the read failed or was stopped,
  // WriteWholeFile is not called and fileProblem stays empty, which tells a device failure from a
  // file failure further down.
  const bool saved = result == DeviceError::kNone && fileProblem.empty();
  Json json = ReadJson(target, result, chipId, {}, file);
  if (saved) {
    json["bytes"] = bytes.size();
    json["sha256"] = Sha256Hex(bytes);
  } else if (!fileProblem.empty()) {
    json["file_error"] = fileProblem;
  }
  // Comes before the ordinary failure checks. A stop sets the result to kInterrupted, and
  // DeviceFailed would turn that into exit code 1 instead of ending by the signal. A signal that
  // arrives after the file was saved also ends here, with the message saying that the read is
  // complete.
  if (const int signal = StopSignals::Caught(); signal != 0) {
    // Once renamed the file is whole; before, nothing was written.
    if (options.json) WriteJson(json);
    std::fprintf(stderr, "castorel read: stopped by %s; %s\n", SignalName(signal),
                 saved ? ("the read was complete and is in " + Utf8Path(file)).c_str()
                       : ("nothing was written to " + Utf8Path(file)).c_str());
    std::fflush(stderr);
    RaiseWithDefaultAction(signal);
  }
  if (result != DeviceError::kNone) return DeviceFailed(options, target, result, {}, chipId);
  // The device did its part here and only the file failed, so the message gives the file's problem
  // and not a device result; the JSON carries it as "file_error".
  if (!saved) {
    if (options.json) WriteJson(json);
    std::fputs(
        WrapText("castorel read: " + fileProblem + "; nothing was written to " + Utf8Path(file), ProseColumnsOf(2))
            .c_str(),
        stderr);
    std::fputs("\n", stderr);
    return ExitCode::kFailed;
  }

  if (options.json) {
    WriteJson(json);
  } else {
    // The digest is taken back from the JSON object, so both forms of output show the same value.
    // It is present because saved is true at this point.
    std::printf("%s: read %zu bytes of %s flash into %s\nSHA-256 %s\n", target.label.c_str(), bytes.size(), model->name,
                Utf8Path(file).c_str(), json["sha256"].get<std::string>().c_str());
  }
  // Text that cannot be written to stdout, for example on a full disk, gives exit code 1 even
  // though FILE is complete.
  return std::fflush(stdout) == 0 ? ExitCode::kDone : ExitCode::kFailed;
}

}  // namespace

// The callback keeps references to output and exitCode, so both must outlive the parsing of the
// command line. The outcome reaches the caller through exitCode.
void AddReadCommand(CLI::App& app, const OutputOptions& output, int& exitCode) {
  // Shared because CLI11 fills these fields during parsing, after this function has returned; the
  // copy held by the callback keeps them alive.
  auto options = std::make_shared<ReadOptions>();
  CLI::App* read = app.add_subcommand("read", "Save the device's flash (or its first N bytes) into FILE (read only)");
  read->add_option("--port", options->port, FlashPortHelp())->type_name("PORT")->required();
  read->add_option("--size", options->size, "Read only the first N bytes (decimal or 0x hex, at most 524288)")
      ->type_name("N");
  read->add_flag("--force", options->force, "Replace FILE when it exists");
  read->add_flag("--any-port", options->anyPort,
                 "Try a USB serial port whose USB ID is not the boot monitor's (a terminal is still refused)");
  read->add_flag(
      "--json", options->json,
      "One JSON object, {\"format\": 1, \"devices\": [one]}: the file, its size and SHA-256 (see the manual)");
  read->add_option("file", options->file, "The file to write; written whole or not at all")
      ->type_name("FILE")
      ->required();
  AddRecordOption(*read, options->record, false);
  read->callback([options, &output, &exitCode] { exitCode = RunRead(*options, output); });
}

}  // namespace castorel::cli
