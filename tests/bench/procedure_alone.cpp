/*
 * Writes a firmware image to a port with no user interface, by handing RunProgramming the smallest
 * platform and host it can work with. RunProcedureAlone loads the image first and keeps it for the
 * whole run, Host lends it out as a view, and Platform reads the applet file only when it is asked
 * to. The procedure's result code goes back to the caller unchanged.
 */
#include "tests/bench/procedure_alone.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "monitor/samba_client.h"
#include "samba/programming_procedure.h"

namespace castorel::bench {
namespace {

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Only a failed open gives nullopt; an empty file gives an empty vector, which RunProcedureAlone
  // passes on as an image of 0 bytes.
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Platform final : public ProgrammingPlatform {
 public:
  explicit Platform(std::string appletFile) : m_appletFile(std::move(appletFile)) {}
  // CreateBootLibrary builds its object with make_unique, not through COM, so there is no
  // apartment to enter or leave.
  HResult InitializeCom() override { return kSOk; }
  void UninitializeCom() override {}
  std::unique_ptr<BootLibrary> CreateBootLibrary() override {
    return std::make_unique<SambaClient>(SambaEnvironment::Platform());
  }
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override { return ReadFile(m_appletFile); }

 private:
  std::string m_appletFile;
};

// Only what a run cannot do without; every hook of the write keeps its default.
class Host final : public ProgrammingHost {
 public:
  // The view points into `image` without copying it, so the vector must outlive this object and
  // must not be resized meanwhile.
  Host(std::string port, const std::vector<std::uint8_t>& image) : m_port(std::move(port)) {
    m_view.count = static_cast<std::int32_t>(image.size());
    m_view.bytes = image.data();
  }
  std::optional<std::string> AskDeviceName() override { return m_port; }
  const FirmwareView* AskFirmware() override { return &m_view; }
  void ProgramStep(std::uint32_t, std::uint32_t) override {}
  void ProgrammingDone(std::int32_t, HResult) override {}

 private:
  std::string m_port;
  FirmwareView m_view;
};

}  // namespace

int RunProcedureAlone(const std::string& port, const std::string& imageFile, const std::string& appletFile) {
  const std::optional<std::vector<std::uint8_t>> image = ReadFile(imageFile);
  if (!image) return ProgrammingResult::kNoFirmware;
  Platform platform(appletFile);
  Host host(port, *image);
  return RunProgramming(platform, host);
}

}  // namespace castorel::bench
