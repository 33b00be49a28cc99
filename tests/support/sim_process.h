#pragma once
// Runs castorel-sim for one scenario: a private folder with the link, the flash dump and the
// report; Start waits for the ready line, Stop ends the process and leaves both files.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace castorel::testing {

// One command as the simulator executed it.
struct TracedCommand {
  char letter = 0;
  std::uint32_t address = 0;
  std::uint32_t value = 0;
};

class SimProcess {
 public:
  // `simPath` is the castorel-sim executable. The folder exists from here on. The link's name
  // must contain "ttyACM", which the peer flasher needs to pick its USB mode.
  explicit SimProcess(std::filesystem::path simPath, const std::string& linkName = "ttyACM-sim");
  ~SimProcess();  // stops the simulator and removes the folder
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts `castorel-sim --chip <chip> --link ... --dump ... --report ... <extra>` and waits up
  // to 10 s for it to print the link. False (with `Error()` set) when it does not come up.
  // With `traced`, the simulator logs every command it executes (see Trace()). A stopped
  // simulator may be started again; it begins with an erased flash unless told otherwise.
  bool Start(const std::string& chip, const std::vector<std::string>& extra = {}, bool traced = false);
  // SIGTERM, then SIGKILL if it has not ended within 5 s. Returns its exit code, -1 when it did
  // not exit by itself or never ran. Safe to call twice.
  int Stop();
  bool Running();

  const std::filesystem::path& Link() const { return m_link; }
  const std::filesystem::path& Folder() const { return m_folder; }
  std::vector<std::uint8_t> Dump() const;  // the flash as last written (at a reset or the end)
  // The commands executed so far, in order, when started traced.
  std::vector<TracedCommand> Trace() const;
  std::string ReportText() const;  // the JSON report, written at the end and at resets
  // A number from the report ("pages_programmed", "virtual_seconds", ...); nullopt if absent.
  std::optional<double> ReportValue(const std::string& key) const;
  const std::string& Error() const { return m_error; }

 private:
  std::filesystem::path m_simPath;
  std::filesystem::path m_folder;
  std::filesystem::path m_link;
  std::unique_ptr<Child> m_process;
  std::string m_error;
};

// Stops the simulator and tells whether its flash begins with the image.
bool FlashHolds(SimProcess& sim, const std::vector<std::uint8_t>& image);

// An image whose bytes climb by `step` from `first`, so a shifted or repeated chunk shows.
std::vector<std::uint8_t> SteppedBytes(std::size_t size, unsigned step, unsigned first);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace castorel::testing
