#pragma once
// castorel-sim --replay FILE: the pseudo-terminal's device side played from a recording (see
// replay_session.h) until a stop signal. A replay has no chip and no USB side, so a tool's
// restart check finds nothing to check.

#include <csignal>
#include <string>

#include "common/session_recording.h"
#include "sim/session_options.h"
#include "sim/sim_options.h"

namespace castorel::sim {

// A recording from `path`, plain or gzip-compressed (as the committed fixtures are). Throws
// with the reason when it cannot be read.
recording::Recording LoadRecording(const std::string& path);

// Serves the replay; the exit code: 0 when the host sent what was recorded (or reached the end
// of a recording cut short), 1 on a difference.
int RunReplay(const SimOptions& options, const SessionOptions& session, const sigset_t& waitMask,
              const volatile std::sig_atomic_t& stopRequested);

}  // namespace castorel::sim
