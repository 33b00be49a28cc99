// A port that has just appeared and refuses its opener for a moment: the open is tried again
// for a short while, only for the failures that settling can mend.

#include "cli/device/settling_open.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace castorel::cli {
namespace {

using namespace std::chrono_literals;

// A serial port that is never used: only whether one came back counts.
class IdlePort final : public SerialPort {
 public:
  PortStatus Write(std::span<const std::uint8_t>, std::chrono::milliseconds) override { return {}; }
  PortRead Read(std::span<std::uint8_t>, std::chrono::milliseconds) override { return {}; }
};

struct Case {
  const char* name;
  std::string reason;  // the failure before the port opens
  bool busy;
  int failuresFirst;
  bool opens;    // WithSettlingOpen gives a port in the end
  int attempts;  // opens tried; 0: several, as many as the window holds
};

TEST(SettlingOpen, TriesAgainOnlyWhileTheFailureMaySettle) {
  const Case cases[] = {
      {"udev applies the rule a moment later", std::string("/dev/ttyACM0: ") + std::strerror(EACCES), false, 3, true,
       4},
      {"the node comes back", std::string("/dev/ttyACM0: ") + std::strerror(ENOENT), false, 2, true, 3},
      {"another program holds it", "/dev/ttyACM0: busy", true, 2, false, 1},
      {"an error that waiting does not mend", std::string("/dev/ttyACM0: ") + std::strerror(EIO), false, 2, false, 1},
      {"refused for longer than the window", std::string("/dev/ttyACM0: ") + std::strerror(EACCES), false, 1000, false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int attempts = 0;
    SambaEnvironment environment;
    environment.openPort = [&](const std::string&, PortOpenFailure* failure) -> std::unique_ptr<SerialPort> {
      if (attempts++ < c.failuresFirst) {
        *failure = {c.busy, c.reason};
        return nullptr;
      }
      return std::make_unique<IdlePort>();
    };
    const SambaEnvironment settling = WithSettlingOpen(std::move(environment), 100ms, 20ms);
    PortOpenFailure failure;
    const std::unique_ptr<SerialPort> port = settling.openPort("/dev/ttyACM0", &failure);
    EXPECT_EQ(port != nullptr, c.opens);
    if (c.attempts == 0) {
      EXPECT_GE(attempts, 2);
      EXPECT_LE(attempts, 6) << "no try after the window";
    } else {
      EXPECT_EQ(attempts, c.attempts);
    }
    if (!c.opens) {
      EXPECT_EQ(failure.reason, c.reason) << "the last failure stands";
    }
  }
}

}  // namespace
}  // namespace castorel::cli
