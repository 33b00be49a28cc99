/*
 * Turns the outcome of a device's run into words: a closing sentence, a short verdict, a hint on a
 * port that did not open, and a table over several devices. The sentence and the verdict test the
 * outcome's fields in a fixed order, from the special cases down to plain success or failure, and
 * the table takes its result column from the verdict. These functions read the outcomes and return
 * new strings; they print nothing and keep no state.
 */
#include "cli/flash/flash_report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "cli/output/text_format.h"
#include "common/result_codes.h"
#include "samba/programming_errors.h"
#include "samba/programming_procedure.h"

namespace castorel::cli {
namespace {

namespace R = ProgrammingResult;

// What the code means in this run's terms: the table's words, with the facts the run knows where
// they add something.
std::string Reason(const DeviceOutcome& outcome, std::size_t imageBytes) {
  const std::int32_t result = outcome.result;
  switch (result) {
    case R::kComInitFailed: return "the programming thread could not start (" + HexText(outcome.lastHr) + ")";
    case R::kChipNotAccepted:
      // The chip ID is optional in the outcome, so it is named only when it was read.
      return "the chip is not an AT91SAM7S256/512" +
             (outcome.chipId ? " (chip ID " + HexText(*outcome.chipId) + ")" : std::string());
    case R::kComError: return "a boot-library call failed with HRESULT " + HexText(outcome.lastHr);
    case R::kImageTooLarge:
      return "the image (" + std::to_string(imageBytes) + " bytes) is larger than the chip's flash";
    case R::kDeviceDiffers:
      return ShortResultText(result) + (outcome.check.deviceCrc32
                                            ? " (the device's CRC-32 " + HexText(*outcome.check.deviceCrc32) +
                                                  ", the image's " + HexText(outcome.check.imageCrc32) + ")"
                                            : std::string());
    default: return ShortResultText(result);
  }
}

std::string PadRight(const std::string& text, std::size_t width) {
  // The size test also keeps the unsigned subtraction from wrapping round to a huge width.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string PadLeft(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string ChipIdCell(const std::optional<std::uint32_t>& chipId) { return chipId ? ChipIdText(*chipId) : "-"; }

// "12.3s": tenths of a second.
std::string SecondsCell(std::chrono::duration<double> duration) {
  std::ostringstream text;
  // Fixed notation with one decimal keeps whole seconds in the same form: 12 gives "12.0s".
  text << std::fixed << std::setprecision(1) << duration.count() << 's';
  return text.str();
}

}  // namespace

std::string OpenFailureText(const DeviceOutcome& outcome) {
  if (outcome.openFailure.empty()) return {};
  std::string text = "The port did not open: " + outcome.openFailure + ".";
  // The outcome holds the system's reason as text, not as an errno value, so a refused access is
  // recognised by finding strerror's own wording in it. A reason worded differently gets no hint.
  if (outcome.openFailure.find(std::strerror(EACCES)) != std::string::npos) {
    text +=
        "\nHint: the castorel package's udev rule gives the boot monitor's port to the user at the seat; if the "
        "device was plugged in while the package was installed and its port still cannot be opened, unplug it and "
        "plug it in again. Over SSH, in a service, or without the package, add the user to the dialout group (sudo "
        "usermod -aG dialout $USER) and log in again.";
  }
  return text;
}

bool Succeeded(const DeviceOutcome& outcome) { return outcome.result == R::kSuccess; }

std::string ClosingSentence(const DeviceOutcome& outcome, std::size_t imageBytes) {
  // This comes first, since a device that was not run is no success and would otherwise be called
  // a programming failure below.
  if (outcome.result == R::kNotRun) {
    return outcome.backupError.empty() ? "Not written: the backup of another device could not be made."
                                       : "Not written: " + outcome.backupError + ".";
  }
  // Tested before success and failure: the sentence quotes Reason for the failed reset call, and a
  // result other than kSuccess would end in "Programming failed" although the firmware is written.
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

// Follows the order of ClosingSentence for an unconfirmed reset, so that the table and the
// sentence agree. A device that was not run gets "failed" with its code here.
std::string Verdict(const DeviceOutcome& outcome) {
  if (outcome.reset == ResetOutcome::kSendFailed) return "reset unconfirmed";
  if (!Succeeded(outcome)) return "failed " + HexText(static_cast<std::uint32_t>(outcome.result));
  return outcome.reset == ResetOutcome::kNotSeen ? "not reset" : "done";
}

std::string SummaryTable(const std::vector<DeviceOutcome>& outcomes, const std::vector<std::string>& explanations) {
  // The 6 is the length of the heading "DEVICE"; a label such as /dev/ttyACM0 widens the column to
  // 12. The result column's 17 is the length of "reset unconfirmed".
  std::size_t deviceWidth = 6;
  for (const DeviceOutcome& outcome : outcomes) deviceWidth = std::max(deviceWidth, outcome.target.label.size());
  // Columns grow with their text: a label or verdict longer than its column pushes the row on
  // instead of being cut.
  std::string table = PadRight("DEVICE", deviceWidth) + "  " + PadRight("CHIP ID", 10) + "  " + PadRight("RESULT", 17) +
                      "  " + PadLeft("TIME", 7) + "  EXPLANATION\n";
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const DeviceOutcome& outcome = outcomes[i];
    table += PadRight(outcome.target.label, deviceWidth) + "  " + PadRight(ChipIdCell(outcome.chipId), 10) + "  " +
             PadRight(Verdict(outcome), 17) + "  " + PadLeft(SecondsCell(outcome.duration), 7) + "  ";
    // The explanation stays on its row: the table is read one device at a time.
    std::string explanation = i < explanations.size() ? explanations[i] : std::string();
    // Explanations are matched to outcomes by index, and one that is absent leaves its cell empty.
    // A line break inside the text becomes a space, or it would split the row.
    std::replace(explanation.begin(), explanation.end(), '\n', ' ');
    table += explanation + "\n";
  }
  return table;
}

}  // namespace castorel::cli
