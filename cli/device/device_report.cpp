/*
 * Turns a device's result code into text for stderr and fields for JSON, and draws the progress of
 * long reads. DeviceFailureText and DeviceJson both take their advice from ReadExplanation, which
 * answers an interrupted read itself and hands other codes to ExplainDeviceResult, where the
 * programs holding the port are looked up. ReadProgressMode chooses the mode a ReadProgress starts
 * in; the object can later drop from the live line to plain lines by itself.
 */
#include "cli/device/device_report.h"

#include <cstdio>

#include "cli/device/device_access.h"
#include "cli/platform/port_checks.h"
#include "cli/platform/terminal_width.h"
#include "cli/output/text_format.h"
#include "cli/output/text_wrap.h"
#include "common/result_codes.h"

namespace castorel::cli {
namespace {

// These commands only read: a stop leaves the device as it was, not partly written.
std::string ReadExplanation(std::int32_t code, const DeviceTarget& target) {
  if (code == ProgrammingResult::kInterrupted) {
    return "The read was stopped before it finished; nothing was written to the device, which is still in update "
           "mode.";
  }
  return ExplainDeviceResult(code, kSOk, target);
}

}  // namespace

std::string ExplainDeviceResult(std::int32_t code, HResult lastHr, const DeviceTarget& target) {
  // The two flags nest: kSilentAtOpen sets both, kTimeout only the second. Both kinds get the
  // holding programs named, but only the first gets the hint below when the list is incomplete.
  const bool unanswered = code == DeviceError::kSilentAtOpen || code == DeviceError::kOutOfStep;
  const bool misanswered = unanswered || code == DeviceError::kTimeout || code == DeviceError::kProtocol;
  // Codes that a second program on the port would not explain leave here, before the system is
  // asked for port holders.
  if (!misanswered && code != DeviceError::kPortBusy) return ExplainResult(code, lastHr);
  const PortHolders holders = FindPortHolders(target.openName);
  if (!holders.programs.empty()) {
    std::string names;
    for (const std::string& program : holders.programs) names += (names.empty() ? "" : ", ") + program;
    return (misanswered ? "Another program has the device's port open and takes the device's answers: "
                        : "Another program is using the device's port: ") +
           names + ". Close it and try again.";
  }
  // With no holder found, a timeout, a protocol error or a busy port keeps the table's text even
  // if the list is incomplete.
  if (unanswered && !holders.complete) {
    return ExplainResult(code, lastHr) + " Another program may also be using the port: if one is, close it first.";
  }
  return ExplainResult(code, lastHr);
}

std::string DeviceFailureText(const std::string& command, const DeviceTarget& target, std::int32_t code,
                              const std::string& openFailure, std::optional<std::uint32_t> chipId,
                              std::size_t columns) {
  std::string first = command + ": " + target.label + ": ";
  if (chipId && code == ProgrammingResult::kChipNotAccepted) {
    first += "chip ID " + HexWord(*chipId) + ": not an AT91SAM7S256/512";
  } else {
    first += ShortResultText(code) + " (" + HexText(static_cast<std::uint32_t>(code)) + ")";
  }
  // The system's reason joins the first paragraph. The two paragraphs are wrapped separately, so
  // the explanation starts on its own line, indented by two spaces.
  if (!openFailure.empty()) first += ": " + openFailure;
  return WrapText(first, columns) + "\n" + WrapText("  " + ReadExplanation(code, target), columns) + "\n";
}

Json DeviceJson(const DeviceTarget& target, std::int32_t code, std::optional<std::uint32_t> chipId,
                const std::string& openFailure) {
  Json device{{"port", target.label}};
  PutResultCode(device, "result", code);
  device["chip_id"] = chipId ? Json(HexWord(*chipId)) : Json(nullptr);
  const chip::ChipModel* model = chipId ? AcceptedChipOf(*chipId) : nullptr;
  device["chip"] = model ? Json(model->name) : Json(nullptr);
  // On success these two keys are absent rather than null, so a reader of the JSON must test for
  // their presence.
  if (code != DeviceError::kNone) {
    device["explanation"] = ReadExplanation(code, target);
    device["open_failure"] = openFailure.empty() ? Json(nullptr) : Json(openFailure);
  }
  return device;
}

ProgressMode ReadProgressMode(const OutputOptions& output) {
  // 2 is the file descriptor of stderr.
  if (output.quiet || !IsTerminal(2)) return ProgressMode::kQuiet;
  return !output.verbose && TakesLiveProgress(2) ? ProgressMode::kLive : ProgressMode::kLines;
}

ReadProgress::ReadProgress(ProgressMode mode, std::string label, std::size_t total)
    : m_mode(mode), m_label(std::move(label)), m_total(total) {}

// The live line ends without a newline, so whatever is printed next would run on from it unless it
// is cleared.
ReadProgress::~ReadProgress() {
  if (!m_drawn) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
}

void ReadProgress::Update(std::size_t done) {
  if (m_mode == ProgressMode::kQuiet) return;
  // Rounded down: 8192 of 262144 bytes shows 3%. A total of 0 counts as finished, which also
  // avoids dividing by zero.
  const std::size_t percent = m_total ? done * 100 / m_total : 100;
  const std::string figures = FormatText("read %3zu%% %zu/%zu bytes", percent, done, m_total);
  if (m_mode == ProgressMode::kLive) {
    // One line that never reaches the margin, or the carriage return would not get back to its
    // start: the label gives way first, from the left, then the line goes over to plain lines.
    const int columns = MeasureColumns(2).value_or(80);
    // One column stays free at the margin: 80 columns leave 79. A reported width of 1 or less is
    // treated as 80.
    const std::size_t room = static_cast<std::size_t>(columns > 1 ? columns : 80) - 1;
    std::string label = m_label;
    // The 5 is three columns for "..." and two for ": "; it is reserved even while the label is
    // still whole.
    while (!label.empty() && DisplayColumns(label) + DisplayColumns(figures) + 5 > room) {
      // A whole character at a time.
      do {
        // UTF-8 continuation bytes have the form 10xxxxxx; erasing goes on past them so the label
        // never starts inside a character.
        label.erase(label.begin());
      } while (!label.empty() && (static_cast<unsigned char>(label.front()) & 0xC0) == 0x80);
    }
    if (!label.empty()) {
      std::fprintf(stderr, "\r\x1b[K%s%s: %s", label == m_label ? "" : "...", label.c_str(), figures.c_str());
      std::fflush(stderr);
      m_drawn = true;
      return;
    }
    // No part of the label fits. The switch to lines lasts for the rest of the read, and this
    // update goes on to the check below.
    if (m_drawn) std::fputs("\r\x1b[K", stderr);
    m_drawn = false;
    m_mode = ProgressMode::kLines;
  }
  const int tenth = static_cast<int>(percent / 10);
  // Starting from -1, the first update prints even at 0%. Tenths run from 0 to 10, so a steadily
  // growing count prints at most 11 lines.
  if (tenth == m_lastTenth) return;
  m_lastTenth = tenth;
  std::fprintf(stderr, "%s: %s\n", m_label.c_str(), figures.c_str());
  std::fflush(stderr);
}

}  // namespace castorel::cli
