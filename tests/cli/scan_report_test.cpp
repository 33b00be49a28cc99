// What castorel scan prints for the boot monitors of a made-up sysfs tree: each by its device
// path, in the one JSON shape, never by the boot library's "\usb\" names.

#include <gtest/gtest.h>

#include <fstream>

#include "cli/output/scan_report.h"
#include "tests/cli/output_schema.h"
#include "tests/support/sysfs_tree.h"

namespace castorel::cli {
namespace {

using testing::MatchesOutputSchema;
using testing::SysfsTree;

TEST(ScanReport, MonitorsAreNamedByTheirDevicePaths) {
  SysfsTree sys;
  sys.AddUsbTty("ttyACM10", "03eb", "6124");
  sys.AddUsbTty("ttyACM2", "03eb", "6124");
  sys.AddUsbTty("ttyUSB0", "0403", "6001");
  const std::filesystem::path link = sys.Root() / "ttyACM-sim";
  std::ofstream(link) << "";
  const std::vector<MonitorPort> monitors = ScanSysfsMonitors(sys.Root(), "/dev", link.string());
  ASSERT_EQ(monitors.size(), 3u);

  const std::string json = JsonLine(ScanJson(monitors));
  EXPECT_EQ(json, "{\"format\":2,\"devices\":[{\"port\":\"/dev/ttyACM2\"},{\"port\":\"/dev/ttyACM10\"},{\"port\":\"" +
                      link.string() + "\"}]}\n");
  EXPECT_TRUE(MatchesOutputSchema(json, "scan"));
  EXPECT_EQ(ScanText(monitors), "/dev/ttyACM2\n/dev/ttyACM10\n" + link.string() + "\n");
}

TEST(ScanReport, NoMonitorIsAnEmptyListOrASentence) {
  const std::string json = JsonLine(ScanJson({}));
  EXPECT_EQ(json, "{\"format\":2,\"devices\":[]}\n");
  EXPECT_TRUE(MatchesOutputSchema(json, "scan"));
  EXPECT_EQ(ScanText({}), "No SAM-BA boot monitor found.\n");
}

// The check itself: a field the schema does not know, a code as a number, "format" not first.
TEST(ScanReport, TheSchemaCheckRefusesOtherShapes) {
  EXPECT_FALSE(MatchesOutputSchema("{\"format\":2,\"devices\":[{\"port\":\"/dev/ttyACM0\",\"name\":\"x\"}]}", "scan"));
  EXPECT_FALSE(MatchesOutputSchema("{\"devices\":[],\"format\":2}", "scan"));
  EXPECT_FALSE(MatchesOutputSchema("{\"format\":3,\"devices\":[]}", "scan"));
  EXPECT_FALSE(MatchesOutputSchema("{\"format\":2,\"file\":\"h\",\"records\":[{\"result\":0}]}", "history"));
  EXPECT_FALSE(MatchesOutputSchema("", "scan"));
}

}  // namespace
}  // namespace castorel::cli
