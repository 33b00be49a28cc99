/*
 * Programs the targets in parallel and joins every thread before the board is closed and the
 * outcomes are returned, since the threads write to both.
 */
#include "cli/flash_run.h"

#include <memory>
#include <string>
#include <thread>

#include "cli/flash_report.h"
#include "cli/monitor_trace.h"
#include "cli/progress_board.h"
#include "history/update_history.h"

namespace castorel::cli {

std::vector<DeviceOutcome> RunFlashPlan(const FlashPlan& plan) {
  std::vector<std::string> labels;
  for (const DeviceTarget& target : plan.targets) labels.push_back(target.label);
  ProgressBoard board(plan.progress, labels, static_cast<std::uint32_t>(plan.inputs.image.size()));
  const auto trace = plan.trace ? std::make_shared<TraceLog>() : nullptr;

  // Sized before any thread starts: each thread assigns only its own element, so the list needs no
  // lock and never grows under a running thread.
  std::vector<DeviceOutcome> outcomes(plan.targets.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < plan.targets.size(); ++i) {
    // i is captured by value because the loop counter moves on while the thread runs; the other
    // captures are references that stay valid until the joins.
    threads.emplace_back([&, i] {
      SambaEnvironment environment = SambaEnvironment::Platform();
      if (trace) environment = TracedEnvironment(std::move(environment), trace, plan.targets[i].label);
      RowObserver observer(board, i);
      outcomes[i] =
          RunOnDevice(plan.targets[i], std::move(environment), plan.inputs.image, plan.inputs.applet, observer,
                      [&](std::uint32_t done, std::uint32_t total) { board.BytesWritten(i, done, total); });
      outcomes[i].endedUtc = UtcNowText();
      board.Finished(i, Verdict(outcomes[i]));
    });
  }
  for (std::thread& thread : threads) thread.join();
  board.Close();
  return outcomes;
}

}  // namespace castorel::cli
