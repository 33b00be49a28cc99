#include "cli/flash/restart_check.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "catalogue/vendor_id_setting.h"
#include "common/setting.h"
#include "common/text_encoding.h"
#include "cli/support/seconds_text.h"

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
  return ParseSecondsText(text, 3600.0);
}

namespace {

// Said once on stderr per setting: a typo there otherwise changes nothing without a word.
void TellPassedOver(const std::wstring& name, const std::wstring& text, const std::string& wanted) {
  static std::mutex told;
  static std::set<std::wstring> names;
  const std::lock_guard<std::mutex> lock(told);
  if (!names.insert(name).second) return;
  std::fprintf(stderr, "castorel flash: the setting %s is '%s', not %s; it is ignored\n", Utf8FromWide(name).c_str(),
               Utf8FromWide(text).c_str(), wanted.c_str());
  std::fflush(stderr);
}

}  // namespace

std::chrono::milliseconds ConfiguredRestartTimeout() {
  const std::pair<const wchar_t*, std::optional<std::wstring>> places[] = {
      {L"CASTOREL_RESTART_TIMEOUT", SettingFromEnvironment(L"CASTOREL_RESTART_TIMEOUT")},
      {L"RestartTimeout", StoredSetting(L"RestartTimeout")}};
  for (const auto& [name, text] : places) {
    if (!text) continue;
    if (const auto limit = ParseRestartTimeout(Utf8FromWide(*text))) return *limit;
    TellPassedOver(name, *text, "a number of seconds from 0 to 3600");
  }
  return kDefaultRestartTimeout;
}

RestartWatchRequest RestartWatchRequest::FromSettings() {
  RestartWatchRequest request;
  request.limit = ConfiguredRestartTimeout();
  request.vendorId = ConfiguredVendorId([](const std::wstring& name, const std::wstring& text) {
    TellPassedOver(name, text, "a USB vendor ID in hexadecimal (0000 to FFFF)");
  });
  return request;
}

}  // namespace castorel::cli
