#pragma once
// A port that has just appeared (after --wait, in station mode) may refuse its opener for a
// moment while the system settles it; its open is tried again for a short while before the
// failure stands. The shared open itself retries nothing.

#include <chrono>

#include "monitor/samba_client.h"

namespace castorel::cli {

inline constexpr std::chrono::milliseconds kSettlingWindow{2000};

// `environment` whose openPort tries again, every `interval` for up to `window`, while the
// failure is one OpenMayStillSettle names; any other failure, or the last, is returned as it is.
SambaEnvironment WithSettlingOpen(SambaEnvironment environment, std::chrono::milliseconds window = kSettlingWindow,
                                  std::chrono::milliseconds interval = std::chrono::milliseconds(100));

}  // namespace castorel::cli
