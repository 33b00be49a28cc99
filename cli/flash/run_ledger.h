#pragma once
// Where each device's run stands, for a second stop signal that cannot wait for the runs to end:
// the outcomes of the finished ones and what is known of the others, safe to read from any
// thread.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/flash/device_run.h"

namespace castorel::cli {

class RunLedger {
 public:
  explicit RunLedger(const std::vector<DeviceTarget>& targets);

  void ChipIdRead(std::size_t device, std::uint32_t chipId);
  void Finished(std::size_t device, const DeviceOutcome& outcome);

  // Every device as it stands now: a finished one's outcome, any other as an interrupted run
  // abandoned mid-block, ended now.
  std::vector<DeviceOutcome> AsAbandoned() const;

 private:
  struct Entry {
    DeviceTarget target;
    std::optional<std::uint32_t> chipId;
    std::optional<DeviceOutcome> outcome;
  };
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;
  std::chrono::steady_clock::time_point m_start;
};

// Passes a run's reports on to the board's row and keeps the chip ID in the ledger.
class LedgerObserver final : public RunObserver {
 public:
  LedgerObserver(RunObserver& inner, RunLedger& ledger, std::size_t device)
      : m_inner(inner), m_ledger(ledger), m_device(device) {}
  void StageStarted(RunStage stage) override { m_inner.StageStarted(stage); }
  void ChipIdRead(std::uint32_t chipId) override {
    m_ledger.ChipIdRead(m_device, chipId);
    m_inner.ChipIdRead(chipId);
  }
  // The flash is written: a second stop signal during the watch records it as it is.
  void RestartWatchBegins(const DeviceOutcome& outcome) override {
    m_ledger.Finished(m_device, outcome);
    m_inner.RestartWatchBegins(outcome);
  }

 private:
  RunObserver& m_inner;
  RunLedger& m_ledger;
  std::size_t m_device;
};

}  // namespace castorel::cli
