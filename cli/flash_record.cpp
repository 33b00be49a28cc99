#include "cli/flash_record.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "cli/flash_report.h"
#include "cli/model_option.h"

namespace castorel::cli {

std::string StartTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string Explanation(const DeviceOutcome& outcome) { return ClosingSentence(outcome, 0); }

void RecordInHistory(const DeviceOutcome&, const FlashInputs&, std::optional<DeviceType>) {}

std::string ResultJson(const std::vector<DeviceOutcome>& outcomes, const FlashInputs& inputs,
                       std::optional<DeviceType> model, bool single) {
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const DeviceOutcome& outcome : outcomes) {
    devices.push_back({{"device", outcome.target.label},
                       {"model", model ? ModelName(*model) : ""},
                       {"image", inputs.imagePath.string()},
                       {"result", outcome.result},
                       {"message", ClosingSentence(outcome, inputs.image.size())}});
  }
  const nlohmann::ordered_json out = single ? devices.front() : nlohmann::ordered_json{{"devices", devices}};
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace castorel::cli
