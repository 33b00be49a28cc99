/*
 * Starts the simulator in a temporary folder of its own and keeps the paths it was given, with its
 * first output line as the sign that it is ready.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/sim/process_support.h"

namespace castorel::sim::test {

// castorel-sim started in a private folder with a link, a dump and a report.
struct RunningSim {
  explicit RunningSim(const std::string& chip, std::vector<std::string> extra = {},
                      const std::string& link_name = "ttyACM-sim")
      : link(dir / link_name), dump(dir / "flash.bin"), report(dir / "report.json") {
    std::vector<std::string> argv = {CASTOREL_SIM_EXE, "--chip",      chip,       "--link",       link.string(),
                                     "--dump",         dump.string(), "--report", report.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // stderr stays off the pipe, so the line read next can only come from stdout.
    process = std::make_unique<ChildProcess>(argv, false);
    ready_line = process->read_line(10s).value_or("");
  }

  bool ready() const { return ready_line == link.string(); }

  // Declared first: the paths below are built from it, and it is destroyed last, after `process`
  // has stopped the child.
  TempDir dir;
  std::filesystem::path link;
  std::filesystem::path dump;
  std::filesystem::path report;
  std::unique_ptr<ChildProcess> process;
  std::string ready_line;
};

}  // namespace castorel::sim::test
