#pragma once
// One programming run through the SAM-BA client against a simulator's link: the host answers
// with the link and the image, counts its completions and records its progress.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "samba/programming_procedure.h"
#include "monitor/samba_client.h"

namespace castorel::testing {

class RecordingHost final : public ProgrammingHost {
 public:
  RecordingHost(std::string port, const std::vector<std::uint8_t>& image);
  std::optional<std::string> AskDeviceName() override { return m_port; }
  const FirmwareView* AskFirmware() override { return &m_view; }
  void ProgramStep(std::uint32_t written, std::uint32_t total) override;
  void ProgrammingDone(std::int32_t result, HResult hr) override;

  std::function<void(std::uint32_t)> onStep;  // called after each recorded step
  std::vector<std::uint32_t> steps;
  int doneCount = 0;
  std::int32_t result = -12345;

 private:
  std::string m_port;
  FirmwareView m_view;
};

struct RunOutcome {
  std::int32_t result = 0;
  int doneCount = 0;
  std::vector<std::uint32_t> steps;
  double seconds = 0;
};

// Runs the whole procedure with the applet the build made; `onStep` sees each step. The client
// reaches the machine through `environment` (the real ports unless a test substitutes them).
RunOutcome FlashThroughClient(const std::string& port, const std::vector<std::uint8_t>& image,
                              std::function<void(std::uint32_t)> onStep = {},
                              SambaEnvironment environment = SambaEnvironment::Platform());

}  // namespace castorel::testing
