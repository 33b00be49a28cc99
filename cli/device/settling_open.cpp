#include "cli/device/settling_open.h"

#include <thread>
#include <utility>

#include "cli/platform/port_presence.h"
#include "cli/platform/stop_signals.h"

namespace castorel::cli {

SambaEnvironment WithSettlingOpen(SambaEnvironment environment, std::chrono::milliseconds window,
                                  std::chrono::milliseconds interval) {
  auto open = std::move(environment.openPort);
  environment.openPort = [open = std::move(open), window, interval](const std::string& path, PortOpenFailure* failure) {
    const auto until = std::chrono::steady_clock::now() + window;
    for (;;) {
      PortOpenFailure why;
      std::unique_ptr<SerialPort> port = open(path, &why);
      const bool again = !port && !why.busy && OpenMayStillSettle(why.reason) &&
                         std::chrono::steady_clock::now() + interval <= until && !StopRequested();
      if (!again) {
        if (failure != nullptr) *failure = std::move(why);
        return port;
      }
      std::this_thread::sleep_for(interval);
    }
  };
  return environment;
}

}  // namespace castorel::cli
