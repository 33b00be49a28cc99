#include "cli/flash/restart_check.h"

#include <cstdlib>

#include "catalogue/vendor_id_setting.h"
#include "common/setting.h"
#include "common/text_encoding.h"

namespace castorel::cli {

const char* RestartStateText(RestartState state) {
  switch (state) {
    case RestartState::kNotChecked: return "not checked";
    case RestartState::kConfirmed: return "confirmed";
    case RestartState::kNotSeen: return "not seen";
  }
  return "?";
}

std::optional<std::chrono::milliseconds> ParseRestartTimeout(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t");
  const std::size_t end = text.find_last_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  const std::string digits = text.substr(start, end - start + 1);
  // Digits and one point only: no sign, no exponent, no "inf".
  if (digits.find_first_not_of("0123456789.") != std::string::npos || digits == "." ||
      digits.find('.') != digits.rfind('.')) {
    return std::nullopt;
  }
  const double seconds = std::strtod(digits.c_str(), nullptr);
  if (!(seconds >= 0.0 && seconds <= 3600.0)) return std::nullopt;
  // Rounded to the millisecond; not negative here.
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0 + 0.5));
}

std::chrono::milliseconds ConfiguredRestartTimeout() {
  for (const std::optional<std::wstring>& text :
       {SettingFromEnvironment(L"CASTOREL_RESTART_TIMEOUT"), StoredSetting(L"RestartTimeout")}) {
    if (!text) continue;
    if (const auto limit = ParseRestartTimeout(Utf8FromWide(*text))) return *limit;
  }
  return kDefaultRestartTimeout;
}

RestartWatchRequest RestartWatchRequest::FromSettings() {
  RestartWatchRequest request;
  request.limit = ConfiguredRestartTimeout();
  request.vendorId = ConfiguredVendorId();
  return request;
}

}  // namespace castorel::cli
