/*
 * Holds one entry per target, in the order given, which a run fills in by its index. Every method
 * after construction takes the same mutex, so a snapshot from another thread sees no half-written
 * entry.
 */
#include "cli/flash/run_ledger.h"

#include "common/result_codes.h"
#include "history/update_history.h"

namespace castorel::cli {

RunLedger::RunLedger(const std::vector<DeviceTarget>& targets) : m_start(std::chrono::steady_clock::now()) {
  for (const DeviceTarget& target : targets) m_entries.push_back({target, std::nullopt, std::nullopt});
}

void RunLedger::ChipIdRead(std::size_t device, std::uint32_t chipId) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.at(device).chipId = chipId;
}

void RunLedger::Finished(std::size_t device, const DeviceOutcome& outcome) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.at(device).outcome = outcome;
}

std::vector<DeviceOutcome> RunLedger::AsAbandoned() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<DeviceOutcome> outcomes;
  for (const Entry& entry : m_entries) {
    // A stored outcome is taken as it is, even one stored when the restart watch began; a later
    // Finished call overwrites it.
    if (entry.outcome) {
      outcomes.push_back(*entry.outcome);
      continue;
    }
    DeviceOutcome outcome;
    outcome.target = entry.target;
    outcome.result = ProgrammingResult::kInterrupted;
    outcome.chipId = entry.chipId;
    outcome.abandoned = true;
    outcome.endedUtc = UtcNowText();
    // Counted from the ledger's construction, as no start time is kept per device.
    outcome.duration = std::chrono::steady_clock::now() - m_start;
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace castorel::cli
