// Faults of the simulated chip at points across whole runs, on both chips: every run ends in
// time with one result, success only with the image in the flash, and a second run from the
// flash the fault left behind completes. Plus a host killed in the middle of a chunk, retried
// at once, and a second program on a port in use.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "samba/programming_errors.h"
#include "monitor/samba_client.h"
#include "tests/monitor/flash_run.h"
#include "tests/support/sim_process.h"

namespace castorel {
namespace {

using testing::FlashThroughClient;
using testing::ReadFileBytes;
using testing::RunOutcome;
using testing::SimProcess;
using testing::TracedCommand;
using testing::WriteFileBytes;

constexpr std::uint32_t kAppletAddress = 0x00202000;
constexpr std::size_t kPageBytes = 256;
// The longest a faulted run may take: a stalled device costs one time limit, the longest
// being the wait to get in step at open or for a Go over a whole buffer.
constexpr double kRunLimitSeconds = 20.0;

struct Chip {
  const char* name;
  std::size_t flashBytes;
  const char* otherChipId;  // the other model's ID register
};
constexpr Chip kChips[] = {{"sam7s256", 0x40000, "0x270B0A40"}, {"sam7s512", 0x80000, "0x270B0940"}};

std::ostream& operator<<(std::ostream& out, const Chip& chip) { return out << chip.name; }

// The forked run's wait status; a child still running at the limit is killed, so a hung run
// fails the test instead of holding it.
int ReapWithin(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

// Half the flash and a bit: several chunks, a last page only partly used, and on the 512 the
// second controller's plane.
std::vector<std::uint8_t> ImageFor(const Chip& chip) {
  std::mt19937 random(static_cast<unsigned>(chip.flashBytes));
  std::vector<std::uint8_t> bytes(chip.flashBytes / 2 + 10000);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// The commands a clean run executes, from the simulator's trace, so that fault points follow
// the protocol as the client speaks it.
std::vector<TracedCommand> TraceCleanRun(const Chip& chip, const std::vector<std::uint8_t>& image) {
  SimProcess sim(CASTOREL_SIM_PATH);
  const bool started = sim.Start(chip.name, {}, true);
  EXPECT_TRUE(started) << sim.Error();
  if (!started) return {};
  EXPECT_EQ(FlashThroughClient(sim.Link().string(), image).result, ProgrammingResult::kSuccess);
  sim.Stop();
  return sim.Trace();
}

// Counts of commands executed before a fault strikes, one for each phase of the run.
struct FaultPoint {
  std::string phase;
  std::size_t afterCommands;
};

std::vector<FaultPoint> PointsAcrossTheRun(const std::vector<TracedCommand>& trace) {
  std::vector<std::size_t> gos;
  std::vector<std::size_t> chunkUploads;
  std::size_t chipId = 0, appletUpload = 0, reset = 0;
  bool written = false;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const TracedCommand& c = trace[i];
    if (c.letter == 'G') gos.push_back(i);
    if (c.letter == 'S' && c.address == kAppletAddress) appletUpload = i;
    if (c.letter == 'S' && c.address != kAppletAddress) chunkUploads.push_back(i);
    // The procedure's own read is the last of the chip-ID reads before the first write; the
    // ones before it get the link in step.
    if (c.letter == 'w' && c.address == 0xFFFFF240 && !written) chipId = i;
    if (c.letter == 'W') written = true;
    if (c.letter == 'W' && c.address == 0xFFFFFD00) reset = i;
  }
  if (gos.size() < 4 || chunkUploads.size() < 2 || chipId == 0 || reset == 0) return {};
  const std::size_t chunks = chunkUploads.size();
  const std::size_t unlocks = gos.size() - 1 - chunks;
  // Index i is the (i+1)th command: "after i" stops just before it, "after i+1" just after.
  return {
      {"getting in step", 1},           {"identify", chipId},
      {"applet upload", appletUpload},  {"applet init", gos[0] + 1},
      {"unlock", gos[1 + unlocks / 2]}, {"page writes", chunkUploads[chunks / 2] + 1},
      {"last chunk", gos.back() + 1},   {"reset", reset},
  };
}

struct Scenario {
  std::string name;
  std::vector<std::string> simArgs;
};

class FaultMatrix : public ::testing::TestWithParam<Chip> {};

TEST_P(FaultMatrix, EveryFaultEndsCleanlyAndASecondRunCompletes) {
  const Chip& chip = GetParam();
  const std::vector<std::uint8_t> image = ImageFor(chip);
  const std::vector<FaultPoint> points = PointsAcrossTheRun(TraceCleanRun(chip, image));
  ASSERT_FALSE(points.empty()) << "the clean run's trace shows no recognisable phases";

  std::vector<Scenario> scenarios;
  for (const FaultPoint& point : points) {
    for (const char* fault : {"--drop-after", "--stall-after"}) {
      scenarios.push_back(
          {std::string(fault + 2) + " at " + point.phase, {fault, std::to_string(point.afterCommands)}});
    }
  }
  const std::size_t imagePages = (image.size() + kPageBytes - 1) / kPageBytes;
  scenarios.push_back({"program error mid-image", {"--prog-error-page", std::to_string(imagePages / 2)}});
  scenarios.push_back({"program error on the last page", {"--prog-error-page", std::to_string(imagePages - 1)}});
  scenarios.push_back({"all regions locked", {"--locked"}});
  scenarios.push_back({"another processor's chip ID", {"--chip-id", "0x270B0960"}});
  scenarios.push_back({"the other model's chip ID", {"--chip-id", chip.otherChipId}});

  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    SimProcess faulted(CASTOREL_SIM_PATH);
    ASSERT_TRUE(faulted.Start(chip.name, scenario.simArgs)) << faulted.Error();
    const RunOutcome run = FlashThroughClient(faulted.Link().string(), image);
    faulted.Stop();
    std::printf("  %-28s result 0x%X after %.2f s\n", scenario.name.c_str(), static_cast<unsigned>(run.result),
                run.seconds);
    EXPECT_EQ(run.doneCount, 1) << "exactly one result";
    EXPECT_LT(run.seconds, kRunLimitSeconds) << "result " << std::hex << run.result;
    const std::vector<std::uint8_t> left = faulted.Dump();
    ASSERT_EQ(left.size(), chip.flashBytes);
    const bool holdsImage = std::equal(image.begin(), image.end(), left.begin());
    if (run.result == ProgrammingResult::kSuccess) {
      EXPECT_TRUE(holdsImage) << "success reported with the image not in the flash";
    }

    // The same chip, plugged in again without the fault.
    const auto leftFile = faulted.Folder() / "left.bin";
    WriteFileBytes(leftFile, left);
    SimProcess second(CASTOREL_SIM_PATH);
    ASSERT_TRUE(second.Start(chip.name, {"--flash-image", leftFile.string()})) << second.Error();
    const RunOutcome retry = FlashThroughClient(second.Link().string(), image);
    second.Stop();
    EXPECT_EQ(retry.result, ProgrammingResult::kSuccess) << std::hex << retry.result;
    const std::vector<std::uint8_t> after = second.Dump();
    ASSERT_EQ(after.size(), chip.flashBytes);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin())) << "the second run is byte-exact";
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, FaultMatrix, ::testing::ValuesIn(kChips),
                         [](const auto& info) { return std::string(info.param.name); });

// The applet is in the middle of a chunk (≈1.4 s on the device) when the program is killed;
// the device finishes it and answers the dead run's queued read before anything new.
TEST(InterruptedRun, ImmediateRetryAfterTheHostIsKilledMidChunkSucceedsFirstTime) {
  const Chip& chip = kChips[0];
  const std::vector<std::uint8_t> image = ImageFor(chip);
  SimProcess sim(CASTOREL_SIM_PATH);
  ASSERT_TRUE(sim.Start(chip.name, {"--realtime"})) << sim.Error();

  int steps[2];
  ASSERT_EQ(::pipe(steps), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(steps[0]);
    FlashThroughClient(sim.Link().string(), image, [&](std::uint32_t) {
      const char mark = 's';
      if (::write(steps[1], &mark, 1) != 1) ::_exit(3);
    });
    ::_exit(0);
  }
  ::close(steps[1]);
  // After the first chunk the child uploads the next and starts the applet on it; the kill
  // lands while the applet programs.
  char mark = 0;
  pollfd step{steps[0], POLLIN, 0};
  const bool stepped = ::poll(&step, 1, 60000) == 1 && ::read(steps[0], &mark, 1) == 1;
  ::close(steps[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ::kill(child, SIGKILL);
  const int status = ReapWithin(child, std::chrono::seconds(10));
  ASSERT_TRUE(stepped) << "the child run never finished a chunk";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child run ended before it was killed";

  const RunOutcome retry = FlashThroughClient(sim.Link().string(), image);
  sim.Stop();
  EXPECT_EQ(retry.result, ProgrammingResult::kSuccess) << std::hex << retry.result;
  EXPECT_EQ(retry.doneCount, 1);
  const std::vector<std::uint8_t> flash = sim.Dump();
  ASSERT_EQ(flash.size(), chip.flashBytes);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

// Passes everything through to the real port until armed; then the next piece of upload data
// goes out only in half before the program is killed, as a host killed mid-chunk leaves it.
class PortKilledMidUpload final : public SerialPort {
 public:
  PortKilledMidUpload(std::unique_ptr<SerialPort> port, const bool& armed) : m_port(std::move(port)), m_armed(armed) {}

  PortStatus Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override {
    // Commands are a few bytes; upload data comes in pieces of kilobytes.
    if (m_armed && bytes.size() >= 1024) {
      m_port->Write(bytes.first(bytes.size() / 2), timeout);
      ::kill(::getpid(), SIGKILL);
    }
    return m_port->Write(bytes, timeout);
  }
  PortRead Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
    return m_port->Read(buffer, timeout);
  }

 private:
  std::unique_ptr<SerialPort> m_port;
  const bool& m_armed;
};

// The device keeps waiting for the rest of the chunk and takes every probe of the next run as
// data: that run ends in a code of its own, whose advice is a power cycle, and once the device
// is restarted (the simulator from its flash dump) the next run succeeds.
TEST(InterruptedRun, AHostKilledMidUploadLeavesADeviceThatAnswersNothingUntilRestarted) {
  const Chip& chip = kChips[0];
  const std::vector<std::uint8_t> image = ImageFor(chip);
  SimProcess sim(CASTOREL_SIM_PATH);
  ASSERT_TRUE(sim.Start(chip.name)) << sim.Error();

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool armed = false;
    SambaEnvironment environment = SambaEnvironment::Platform();
    environment.openPort = [&](const std::string& path, PortOpenFailure* failure) -> std::unique_ptr<SerialPort> {
      std::unique_ptr<SerialPort> port = OpenSerialPort(path, failure);
      if (!port) return nullptr;
      return std::make_unique<PortKilledMidUpload>(std::move(port), armed);
    };
    // After the first chunk: the second one's first piece is cut.
    FlashThroughClient(
        sim.Link().string(), image, [&](std::uint32_t) { armed = true; }, environment);
    ::_exit(0);
  }
  const int status = ReapWithin(child, std::chrono::seconds(60));
  ASSERT_NE(status, -1) << "the child run did not end within a minute";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child run was not killed mid-upload";

  const RunOutcome next = FlashThroughClient(sim.Link().string(), image);
  EXPECT_EQ(next.result, DeviceError::kSilentAtOpen) << std::hex << next.result;
  EXPECT_EQ(next.doneCount, 1);
  EXPECT_LT(next.seconds, kRunLimitSeconds);
  const std::string advice = ExplainResult(next.result, kSOk);
  EXPECT_NE(advice.find("Switch the device off and on"), std::string::npos) << advice;
  EXPECT_NE(advice.find("update mode again and retry"), std::string::npos) << advice;
  sim.Stop();

  const auto left = sim.Folder() / "left.bin";
  WriteFileBytes(left, sim.Dump());
  SimProcess restarted(CASTOREL_SIM_PATH);
  ASSERT_TRUE(restarted.Start(chip.name, {"--flash-image", left.string()})) << restarted.Error();
  const RunOutcome retry = FlashThroughClient(restarted.Link().string(), image);
  restarted.Stop();
  EXPECT_EQ(retry.result, ProgrammingResult::kSuccess) << std::hex << retry.result;
  const std::vector<std::uint8_t> flash = restarted.Dump();
  ASSERT_EQ(flash.size(), chip.flashBytes);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

TEST(BusyPort, ASecondOpenerIsTurnedAwayAtOnceAndTheFirstRunCompletes) {
  const Chip& chip = kChips[0];
  const std::vector<std::uint8_t> image = ImageFor(chip);
  SimProcess sim(CASTOREL_SIM_PATH);
  ASSERT_TRUE(sim.Start(chip.name)) << sim.Error();

  // The first run holds still after its first chunk until the second opener has tried.
  std::atomic<bool> writing{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> probed{false};
  RunOutcome first;
  std::thread run([&] {
    first = FlashThroughClient(sim.Link().string(), image, [&](std::uint32_t) {
      writing = true;
      while (!probed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    finished = true;
  });
  while (!writing && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  SambaClient second;
  std::int32_t handle = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(second.Open(sim.Link().c_str(), &handle), kSOk);
  std::uint32_t chipId = 0;
  std::int32_t error = 0;
  EXPECT_EQ(second.ReadWord(handle, &chipId, 0xFFFFF240, &error), kSOk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "refused at once";
  EXPECT_EQ(error, DeviceError::kPortBusy);
  EXPECT_EQ(second.FailureReason(handle), sim.Link().string() + ": in use by another program");
  second.Close(handle);
  probed = true;
  run.join();

  sim.Stop();
  EXPECT_EQ(first.result, ProgrammingResult::kSuccess) << std::hex << first.result;
  const std::vector<std::uint8_t> flash = sim.Dump();
  ASSERT_EQ(flash.size(), chip.flashBytes);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

}  // namespace
}  // namespace castorel
