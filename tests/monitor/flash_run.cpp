/*
 * Runs one complete programming procedure in the test's own process and times it.
 * FlashThroughClient builds a recording host and a platform, passes both to RunProgramming, then
 * copies what the host gathered into the outcome. The platform creates SAM-BA clients from its
 * stored environment, and the host supplies the port and image. The host's view keeps only a
 * pointer into the image, so the caller's vector must stay alive and unchanged until the run
 * returns.
 */
#include "tests/monitor/flash_run.h"

#include <chrono>
#include <memory>

#include "monitor/samba_client.h"
#include "tests/support/sim_process.h"

namespace castorel::testing {
namespace {

class ClientPlatform final : public ProgrammingPlatform {
 public:
  explicit ClientPlatform(SambaEnvironment environment) : m_environment(std::move(environment)) {}
  HResult InitializeCom() override { return kSOk; }
  void UninitializeCom() override {}
  std::unique_ptr<BootLibrary> CreateBootLibrary() override { return std::make_unique<SambaClient>(m_environment); }
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override {
    std::vector<std::uint8_t> applet = ReadFileBytes(CASTOREL_APPLET_PATH);
    // Zero bytes count as no applet, so the procedure gets nullopt instead of an empty buffer to
    // upload.
    if (applet.empty()) return std::nullopt;
    return applet;
  }

 private:
  SambaEnvironment m_environment;
};

}  // namespace

RecordingHost::RecordingHost(std::string port, const std::vector<std::uint8_t>& image)
    : m_port(std::move(port)), m_view{static_cast<std::int32_t>(image.size()), image.data()} {}

void RecordingHost::ProgramStep(std::uint32_t written, std::uint32_t) {
  steps.push_back(written);
  if (onStep) onStep(written);
}

void RecordingHost::ProgrammingDone(std::int32_t r, HResult) {
  ++doneCount;
  result = r;
}

RunOutcome FlashThroughClient(const std::string& port, const std::vector<std::uint8_t>& image,
                              std::function<void(std::uint32_t)> onStep, SambaEnvironment environment) {
  RecordingHost host(port, image);
  host.onStep = std::move(onStep);
  ClientPlatform platform(std::move(environment));
  const auto start = std::chrono::steady_clock::now();
  RunOutcome outcome;
  outcome.result = RunProgramming(platform, host);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.doneCount = host.doneCount;
  outcome.steps = host.steps;
  // A count of calls cannot be negative, so a test expecting one completion also fails on a
  // mismatch. The host's result starts at -12345, so a run that never reports completion normally
  // ends here too.
  if (host.result != outcome.result) outcome.doneCount = -1;  // reported one thing, returned another
  return outcome;
}

}  // namespace castorel::testing
