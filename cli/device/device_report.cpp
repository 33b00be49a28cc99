#include "cli/device/device_report.h"

#include <cstdio>

#include "cli/device/device_access.h"
#include "cli/platform/terminal_width.h"
#include "common/result_codes.h"

namespace castorel::cli {

std::string DeviceFailureText(const std::string& command, const std::string& label, std::int32_t code,
                              const std::string& openFailure) {
  std::string text =
      command + ": " + label + ": " + ShortResultText(code) + " (" + HexText(static_cast<std::uint32_t>(code)) + ")";
  if (!openFailure.empty()) text += ": " + openFailure;
  return text + "\n  " + ExplainResult(code, kSOk) + "\n";
}

void PutDeviceFailure(Json& device, std::int32_t code, const std::string& openFailure) {
  PutResultCode(device, "result", code);
  device["message"] = ExplainResult(code, kSOk);
  if (!openFailure.empty()) device["open_failure"] = openFailure;
}

std::string ChipNameOf(std::uint32_t chipId) {
  const chip::ChipModel* model = AcceptedChipOf(chipId);
  return model ? model->name : "not an AT91SAM7S256/512";
}

ReadProgress::ReadProgress(bool enabled, std::string label, std::size_t total)
    : m_enabled(enabled && TakesLiveProgress(2)), m_label(std::move(label)), m_total(total) {}

ReadProgress::~ReadProgress() {
  if (!m_enabled) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
}

void ReadProgress::Update(std::size_t done) {
  if (!m_enabled) return;
  std::fprintf(stderr, "\r\x1b[K%s: read %zu of %zu bytes (%zu%%)", m_label.c_str(), done, m_total,
               m_total ? done * 100 / m_total : 100);
  std::fflush(stderr);
}

}  // namespace castorel::cli
