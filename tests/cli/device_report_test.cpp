// What the reading commands print for a device that could not be read, and the fields every
// device of their JSON begins with.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <sstream>
#include <string>

#include "cli/device/device_report.h"
#include "cli/platform/port_checks.h"
#include "cli/output/text_wrap.h"
#include "common/result_codes.h"
#include "tests/support/child_process.h"

namespace castorel::cli {
namespace {

// Pins how a failed device result turns into terminal text and JSON fields, mostly by comparing
// DeviceFailureText, DeviceJson and ExplainDeviceResult with the plain table text of
// ExplainResult. The first three tests use made-up ports and results. The last needs a real port:
// it makes a pseudo-terminal, asks while nobody holds it, then starts a child that does, so its
// steps must stay in that order.
DeviceTarget Port(const char* name) { return {name, name}; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DeviceFailureText, NamesTheDeviceAndGivesTheAdviceWrappedToTheTerminal) {
  const std::string advice = ExplainResult(DeviceError::kPortLost, kSOk);
  // The last argument is the width in columns; 0 turns wrapping off, so the text is two lines, the
  // headline and the advice indented by two spaces.
  const std::string log = DeviceFailureText("castorel read", Port("/dev/ttyACM0"), DeviceError::kPortLost, {}, {}, 0);
  EXPECT_EQ(log,
            "castorel read: /dev/ttyACM0: " + ShortResultText(DeviceError::kPortLost) + " (0xE002)\n  " + advice + "\n")
      << "in a log a paragraph a line";

  const std::string narrow =
      DeviceFailureText("castorel read", Port("/dev/ttyACM0"), DeviceError::kPortLost, {}, {}, 40);
  const std::vector<std::string> lines = Lines(narrow);
  ASSERT_GT(lines.size(), 3u) << narrow;
  std::string words;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LT(DisplayColumns(lines[i]), 40u) << lines[i];
    // One of the two indent spaces stays as the gap between words when the lines are joined.
    // Without it " Reconnect" would not be found where the wrapping puts that word at the start of
    // a line.
    if (i > 0 && lines[i].rfind("  ", 0) == 0) words += lines[i].substr(1);
  }
  EXPECT_NE(words.find(" Reconnect"), std::string::npos) << "the advice, indented: " << narrow;
}

TEST(DeviceFailureText, AForeignChipIsNamedByItsRawIdAndAPortThatDidNotOpenByTheSystemsReason) {
  const std::string foreign =
      DeviceFailureText("castorel info", Port("COM9"), ProgrammingResult::kChipNotAccepted, {}, 0x27280340u, 0);
  // A search from position 0 backwards can match only at the very beginning, so this checks the
  // first line and leaves the advice after it open.
  EXPECT_EQ(foreign.rfind("castorel info: COM9: chip ID 0x27280340: not an AT91SAM7S256/512\n", 0), 0u) << foreign;
  const std::string closed =
      DeviceFailureText("castorel info", Port("COM9"), DeviceError::kOpenFailed, "Access is denied.", {}, 0);
  EXPECT_NE(closed.find(": Access is denied.\n"), std::string::npos) << closed;
}

TEST(DeviceJson, ExplanationAndOpenFailureOnlyOfAFailedDevice) {
  const Json good = DeviceJson(Port("/dev/ttyACM0"), DeviceError::kNone, 0x270B0A40u);
  // Comparing the whole dump fixes the order of the fields too, and shows that a success carries
  // neither explanation nor open_failure.
  EXPECT_EQ(good.dump(),
            R"({"port":"/dev/ttyACM0","result":"0x00000000","result_name":"success","chip_id":"0x270B0A40",)"
            R"("chip":"AT91SAM7S512"})");
  const Json foreign = DeviceJson(Port("COM9"), ProgrammingResult::kChipNotAccepted, 0x27280340u);
  EXPECT_TRUE(foreign.at("chip").is_null()) << foreign.dump();
  // at() throws for a missing key, so a null here proves that a failed device has the field even
  // when no open failure was given.
  EXPECT_TRUE(foreign.at("open_failure").is_null()) << foreign.dump();
  EXPECT_EQ(foreign.at("explanation"), ExplainResult(ProgrammingResult::kChipNotAccepted, kSOk));
  const Json closed = DeviceJson(Port("COM9"), DeviceError::kOpenFailed, {}, "Access is denied.");
  EXPECT_TRUE(closed.at("chip_id").is_null());
  EXPECT_EQ(closed.at("result_name"), "open_failed");
  EXPECT_EQ(closed.at("open_failure"), "Access is denied.");
}

// A program that holds the port besides us takes the device's answers: it is named where it is
// the likely cause, instead of advice to switch the device off and on.
TEST(ExplainDeviceResult, NamesAnotherProgramThatHoldsThePort) {
  // O_NOCTTY keeps the terminal from becoming the test's controlling one; grantpt and unlockpt
  // must succeed before the slave side is opened.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  const DeviceTarget port{"the port", slave};
  const std::string silent = ExplainResult(DeviceError::kSilentAtOpen, kSOk);
  EXPECT_EQ(ExplainDeviceResult(DeviceError::kSilentAtOpen, kSOk, port).rfind(silent, 0), 0u)
      << "nobody else holds it: the table's words come first";

  testing::ChildOptions options;
  // The slave becomes the child's standard input, and sleep never reads it, so the port simply
  // stays open while the child runs.
  options.in = testing::Stream::ToFile(slave);
  testing::Child holder({"sleep", "30"}, options);
  const std::string named = "sleep (pid " + std::to_string(holder.Pid()) + ")";
  // The child needs a moment to open the port and become sleep, so the lookup is given up to ten
  // seconds; comparing earlier could miss the name.
  ASSERT_TRUE(holder.WaitFor(
      [&] {
        const std::vector<std::string> programs = FindPortHolders(slave).programs;
        return std::find(programs.begin(), programs.end(), named) != programs.end();
      },
      std::chrono::seconds(10)));
  struct Case {
    std::int32_t code;
    std::string explanation;  // empty: the table's
  };
  // The holder is there for each case, but only the first four codes name it: three where it may
  // have taken the answers, one where the port is busy. A lost port and a refused chip keep the
  // table's words.
  const Case cases[] = {
      {DeviceError::kSilentAtOpen, "Another program has the device's port open and takes the device's answers: " +
                                       named + ". Close it and try again."},
      {DeviceError::kOutOfStep, "Another program has the device's port open and takes the device's answers: " + named +
                                    ". Close it and try again."},
      {DeviceError::kTimeout, "Another program has the device's port open and takes the device's answers: " + named +
                                  ". Close it and try again."},
      {DeviceError::kPortBusy, "Another program is using the device's port: " + named + ". Close it and try again."},
      {DeviceError::kPortLost, ""},
      {ProgrammingResult::kChipNotAccepted, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string table = ExplainResult(c.code, kSOk);
    EXPECT_EQ(ExplainDeviceResult(c.code, kSOk, port), c.explanation.empty() ? table : c.explanation);
  }
  // Width 0 matters here, as wrapping could split the name and the pid across lines.
  EXPECT_NE(DeviceFailureText("castorel info", port, DeviceError::kSilentAtOpen, {}, {}, 0).find(named),
            std::string::npos);
  EXPECT_NE(DeviceJson(port, DeviceError::kOutOfStep, {}).at("explanation").get<std::string>().find(named),
            std::string::npos);
  ::close(master);
}

}  // namespace
}  // namespace castorel::cli
