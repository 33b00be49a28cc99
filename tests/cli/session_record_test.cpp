// What a recording's header shows of the command line: every path of the user's made "<path>",
// everything else as typed.
#include "cli/device/session_record.h"

#include <gtest/gtest.h>

#include "cli/platform/platform_help.h"

namespace castorel::cli {
namespace {

// Checks how a typed command line is cleaned for a recording and how session files get their
// names. The program's own path becomes ToolName(), and path values become "<path>" whether they
// follow a space, an equals sign or stand alone; port, size and model values stay. An option whose
// value is missing is kept as it is.
TEST(RecordedCommandLine, PathsOfTheUsersAreLeftOut) {
  const std::string tool = ToolName();
  const struct {
    std::vector<std::string> given;
    std::vector<std::string> shown;
  } cases[] = {
      {{"/home/ann/bin/castorel", "flash", "--port", "/dev/ttyACM0", "--image", "/home/ann/fw.bin", "--record", "r"},
       {tool, "flash", "--port", "/dev/ttyACM0", "--image", "<path>", "--record", "<path>"}},
      {{"castorel", "-v", "read", "--port=COM3", "--size", "0x4000", "/home/ann/flash.bin", "--force"},
       {tool, "-v", "read", "--port=COM3", "--size", "0x4000", "<path>", "--force"}},
      {{"castorel", "flash", "--dir=/home/ann/nuvra", "--model", "VI640", "--backup", "b", "--applet=a.bin", "--all"},
       {tool, "flash", "--dir=<path>", "--model", "VI640", "--backup", "<path>", "--applet=<path>", "--all"}},
      {{"castorel", "verify", "--port", "X", "--image"}, {tool, "verify", "--port", "X", "--image"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordedCommandLine(c.given), c.shown) << c.given[1];
}

// Dashes and colons leave the time, a port's leading slash goes and its inner one becomes an
// underscore, and the "\\.\" prefix is dropped, leaving COM10.
TEST(RecordedCommandLine, SessionFilesAreNamedByTimeAndPort) {
  EXPECT_EQ(TimedPortFileName("2027-01-04T06:27:36Z", "/dev/ttyACM0", ".jsonl"), "20270104T062736Z-dev_ttyACM0.jsonl");
  EXPECT_EQ(TimedPortFileName("2027-01-04T06:27:36Z", "\\\\.\\COM10", ".jsonl"), "20270104T062736Z-COM10.jsonl");
}

}  // namespace
}  // namespace castorel::cli
