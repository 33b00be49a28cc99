#include "cli/flash_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "applet/applet_mailbox.h"
#include "monitor/device_errors.h"
#include "samba/programming_errors.h"
#include "samba/programming_procedure.h"

namespace castorel::cli {
namespace {

namespace R = ProgrammingResult;

const char* AppletStatusText(std::int32_t status) {
  switch (status) {
    case APPLET_STATUS_UNKNOWN_COMMAND: return "the flash applet did not know a command";
    case APPLET_STATUS_BAD_ARGUMENT: return "the flash applet refused an argument";
    case APPLET_STATUS_UNKNOWN_CHIP: return "the flash applet does not know this chip";
    case APPLET_STATUS_NO_BUFFER: return "the flash applet found no room for its buffer";
    case APPLET_STATUS_BAD_REGION: return "a lock region beyond the flash was named";
    case APPLET_STATUS_BEYOND_FLASH: return "the image reaches beyond the flash";
    case APPLET_STATUS_LOCKED: return "a flash page is locked";
    case APPLET_STATUS_PROGRAM_ERROR: return "the flash controller reported a programming error";
    case APPLET_STATUS_TIMEOUT: return "the flash controller did not become ready";
    case APPLET_STATUS_VERIFY_FAILED: return "a programmed page does not hold the image";
    case APPLET_STATUS_STILL_LOCKED: return "a lock region stayed locked";
    default: return nullptr;
  }
}

// What the code means in this run's terms, with the facts the run knows.
std::string Reason(const DeviceOutcome& outcome, std::size_t imageBytes) {
  const std::int32_t result = outcome.result;
  switch (result) {
    case R::kComInitFailed: return "the programming thread could not start (" + HexText(outcome.lastHr) + ")";
    case R::kChipNotAccepted:
      return "the chip is not an AT91SAM7S256/512" +
             (outcome.chipId ? " (chip ID " + HexText(*outcome.chipId) + ")" : std::string());
    case R::kNoFirmware: return "there is no firmware image";
    case R::kAppletMissing: return "the flash applet cannot be read";
    case R::kComError: return "a boot-library call failed with HRESULT " + HexText(outcome.lastHr);
    case R::kImageTooLarge: return "the image (" + std::to_string(imageBytes) + " bytes) is larger than the chip's flash";
    case R::kAppletBufferInvalid: return "the flash applet reported an unusable buffer";
    case R::kAppletWroteNothing: return "the flash applet wrote nothing";
    case R::kAppletWroteTooMuch: return "the flash applet reported more bytes than it was given";
    case R::kOutOfMemory: return "memory ran out";
    case R::kDeviceNameUnconvertible: return "the port name cannot be used";
    case R::kInternalFailure: return "an internal failure ended the run";
    case R::kInterrupted: return "the run was stopped by a signal before it finished";
    default:
      if (const char* text = DeviceError::Describe(result)) return text;
      if (const char* status = AppletStatusText(result)) return status;
      return "the device reported code " + HexText(static_cast<std::uint32_t>(result));
  }
}

}  // namespace

std::string HexText(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string OpenFailureText(const DeviceOutcome& outcome) {
  if (outcome.openFailure.empty()) return {};
  std::string text = "The port did not open: " + outcome.openFailure + ".";
  // openFailure is plain text, so denied access is recognised by finding the system's own EACCES
  // message in it; a reason worded differently gets no hint.
  if (outcome.openFailure.find(std::strerror(EACCES)) != std::string::npos) {
    text +=
        "\nHint: the castorel package installs a udev rule that lets the person at the seat use the boot monitor's "
        "port; unplug and replug the device after installing it. Without the package, add yourself to the dialout "
        "group (sudo usermod -aG dialout $USER) and log in again.";
  }
  return text;
}

// Looks at the result code alone; ClosingSentence and Verdict check the reset themselves.
bool Succeeded(const DeviceOutcome& outcome) { return outcome.result == R::kSuccess; }

std::string ClosingSentence(const DeviceOutcome& outcome, std::size_t imageBytes) {
  if (outcome.reset == ResetOutcome::kSendFailed) {
    // Every page went in; only the reset's fate is unknown.
    return "Firmware written; reset sent but not confirmed (" + Reason(outcome, imageBytes) +
           "). Unplug the device and plug it in again to start the new firmware.";
  }
  if (Succeeded(outcome)) {
    if (outcome.reset == ResetOutcome::kNotSeen) {
      return "Firmware written, but the device did not reset: its boot monitor still answers. Unplug the device and "
             "plug it in again to start the new firmware.";
    }
    return "Firmware written and device reset.";
  }
  return "Programming failed: result " + HexText(static_cast<std::uint32_t>(outcome.result)) + ", " +
         Reason(outcome, imageBytes) + ".";
}

std::string Verdict(const DeviceOutcome& outcome) {
  // Same order of tests as ClosingSentence, so the table and the sentence agree: kSendFailed with
  // a failing result code gives "reset unconfirmed", not "failed".
  if (outcome.reset == ResetOutcome::kSendFailed) return "reset unconfirmed";
  if (!Succeeded(outcome)) return "failed " + HexText(static_cast<std::uint32_t>(outcome.result));
  return outcome.reset == ResetOutcome::kNotSeen ? "not reset" : "done";
}

std::string SummaryTable(const std::vector<DeviceOutcome>& outcomes, const std::vector<std::string>& explanations) {
  std::size_t deviceWidth = 6;
  for (const DeviceOutcome& outcome : outcomes) deviceWidth = std::max(deviceWidth, outcome.target.label.size());
  char line[512];
  std::snprintf(line, sizeof line, "%-*s  %-10s  %-17s  %7s  %s\n", static_cast<int>(deviceWidth), "DEVICE", "CHIP ID",
                "RESULT", "TIME", "EXPLANATION");
  std::string table = line;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const DeviceOutcome& outcome = outcomes[i];
    char chip[16] = "-";
    if (outcome.chipId) std::snprintf(chip, sizeof chip, "0x%08X", *outcome.chipId);
    std::snprintf(line, sizeof line, "%-*s  %-10s  %-17s  %6.1fs  ", static_cast<int>(deviceWidth),
                  outcome.target.label.c_str(), chip, Verdict(outcome).c_str(), outcome.duration.count());
    table += line;
    // The explanation stays on its row: the table is read one device at a time.
    std::string explanation = i < explanations.size() ? explanations[i] : std::string();
    std::replace(explanation.begin(), explanation.end(), '\n', ' ');
    table += explanation + "\n";
  }
  return table;
}

}  // namespace castorel::cli
