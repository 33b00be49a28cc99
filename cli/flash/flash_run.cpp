/*
 * Programs the devices of a plan in parallel, one thread per target, and returns when each thread
 * has ended. A thread builds its own environment and a chain of observers, runs the device, then
 * passes the outcome to the recording, the ledger and the board. The board and the ledger are
 * shared by the threads and the stop handlers, which can therefore report the state of devices
 * still running.
 */
#include "cli/flash/flash_run.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "cli/flash/flash_record.h"
#include "cli/flash/flash_recording.h"
#include "cli/flash/flash_report.h"
#include "cli/flash/flash_result.h"
#include "cli/device/monitor_trace.h"
#include "cli/device/settling_open.h"
#include "cli/flash/progress_board.h"
#include "cli/flash/run_ledger.h"
#include "cli/platform/stop_signals.h"
#include "history/update_history.h"

namespace castorel::cli {

std::vector<DeviceOutcome> RunFlashPlan(const FlashPlan& plan,
                                        const std::vector<std::shared_ptr<DeviceRecording>>& recordings) {
  std::vector<std::string> labels;
  for (const DeviceTarget& target : plan.targets) labels.push_back(target.label);
  ProgressBoard board(plan.progress, labels, static_cast<std::uint32_t>(plan.inputs.image.size()));
  const auto trace = plan.trace ? std::make_shared<TraceLog>() : nullptr;
  // Comes before the hooks, as the board does: locals are destroyed in reverse order, so the
  // handlers are gone before what they refer to.
  RunLedger ledger(plan.targets);
  // The first signal is told at once, since a run on a slow link may take seconds to reach its
  // next safe point; the second records every device as it stands and ends the tool.
  const StopHooks hooks([&](int signal) { board.Notice(StoppingNotice(signal)); },
                        [&](int signal) {
                          // Built from the ledger, because the outcomes below are complete only
                          // once their threads have finished.
                          const FlashResult result = ResultOf(plan, ledger.AsAbandoned());
                          board.Notice(AbandonNotice(signal, result));
                          // A script reading --json still gets its document, each device as it stands.
                          if (plan.json) {
                            const std::string json =
                                ResultJson(result.outcomes, result.records, plan.inputs.image.size());
                            std::fputs(json.c_str(), stdout);
                            std::fflush(stdout);
                          }
                          RecordWithoutWaiting(result.records);
                        });

  // Full size from the start: each thread writes its own element, and the vector never reallocates
  // under them.
  std::vector<DeviceOutcome> outcomes(plan.targets.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < plan.targets.size(); ++i) {
    // The index is captured by value, since the loop changes i while the thread runs.
    threads.emplace_back([&, i] {
      const std::shared_ptr<DeviceRecording> recording = i < recordings.size() ? recordings[i] : nullptr;
      SambaEnvironment environment = SambaEnvironment::Platform();
      if (plan.portsJustAppeared) environment = WithSettlingOpen(std::move(environment));
      environment = TracedEnvironment(std::move(environment), trace, plan.targets[i].label, recording);
      RowObserver row(board, i);
      LedgerObserver ledgerObserver(row, ledger, i);
      // An event passes from this observer to the ledger's and on to the board's row.
      RecordingObserver observer(ledgerObserver, recording);
      outcomes[i] = RunOnDevice(
          plan.targets[i], std::move(environment), plan.inputs.image, plan.inputs.applet, observer,
          [&](std::uint32_t done, std::uint32_t total) { board.BytesWritten(i, done, total); }, plan.restart);
      if (recording) recording->NoteResult(outcomes[i].result);
      // Set before the ledger gets the outcome, so that what it receives includes the end time.
      outcomes[i].endedUtc = UtcNowText();
      ledger.Finished(i, outcomes[i]);
      board.Finished(i, Verdict(outcomes[i]));
    });
  }
  // The threads refer to locals of this function, so they must all end before it returns.
  for (std::thread& thread : threads) thread.join();
  board.Close();
  return outcomes;
}

}  // namespace castorel::cli
