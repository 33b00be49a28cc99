#include "cli/flash/restart_report.h"

#include "cli/output/text_format.h"

namespace castorel::cli {

bool RestartedAsExpected(const DeviceOutcome& outcome, std::optional<DeviceType> expected) {
  const RestartFinding& restart = outcome.restart;
  return restart.state == RestartState::kConfirmed && restart.model && (!expected || *restart.model == *expected);
}

bool RestartWentWrong(const DeviceOutcome& outcome, std::optional<DeviceType> expected) {
  return outcome.restart.state != RestartState::kNotChecked && !RestartedAsExpected(outcome, expected);
}

std::string RestartSentence(const DeviceOutcome& outcome, std::optional<DeviceType> expected) {
  const RestartFinding& restart = outcome.restart;
  const std::string seconds = FormatText("%.1f s", restart.seconds);
  switch (restart.state) {
    case RestartState::kNotChecked: return {};
    case RestartState::kConfirmed:
      if (RestartedAsExpected(outcome, expected))
        return "Restarted as " + ModelName(*restart.model) + " after " + seconds + ".";
      return "The device restarted as a " + ModelName(*restart.model) + " after " + seconds + ", not as the " +
             ModelName(*expected) +
             " it was updated for: it now runs the other model's firmware. Put it into update "
             "mode and write the " +
             ModelName(*expected) + "'s image.";
    case RestartState::kNotSeen:
      // The closing sentence has told that the monitor still answers.
      if (outcome.reset == ResetOutcome::kNotSeen) return {};
      return "The device did not come back as a " + (expected ? ModelName(*expected) : std::string("NUVRA device")) +
             " within " + seconds +
             ". Unplug it and plug it in again; if it still does not start, put it into update mode and write the "
             "firmware again. A device that takes longer to start needs a longer --restart-timeout.";
  }
  return {};
}

}  // namespace castorel::cli
