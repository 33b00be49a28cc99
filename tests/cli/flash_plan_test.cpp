// The flash plan: every reason a run cannot start, in the order the user meets them, and the
// folders it reads by path while the current folder stays where the user ran the tool.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/flash/flash_plan.h"
#include "tests/support/sysfs_tree.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

// <root>/start is the current folder; <root>/prog holds a VI640 image; the tool lies in
// <root>/inst/bin with its applet in <root>/inst/lib/castorel/applets. Applets lying in the
// current folder and the firmware folder are decoys: they must never be taken.
class FlashPlanFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = fs::current_path();
    std::random_device entropy;
    m_root = fs::temp_directory_path() / ("castorel-plan-" + std::to_string(entropy()));
    fs::create_directories(m_root / "start");
    m_root = fs::canonical(m_root);
    Write("prog/firmware/VI640_2_0_0.bin", "image");
    Write("inst/lib/castorel/applets/applet-flash-at91sam7s512.bin", "applet");
    Write("prog/applets/applet-flash-at91sam7s512.bin", "decoy in the firmware folder");
    Write("start/applets/applet-flash-at91sam7s512.bin", "decoy in the current folder");
    m_executableFolder = m_root / "inst" / "bin";
    fs::current_path(m_root / "start");
  }
  void TearDown() override {
    fs::current_path(m_previous);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  // Creates missing parent folders and replaces an existing file. The stream is a temporary, so it
  // is flushed and closed by the end of its statement, before a plan can read the file; empty
  // bytes still leave an empty file.
  void Write(const fs::path& relative, const std::string& bytes) const {
    fs::create_directories((m_root / relative).parent_path());
    std::ofstream(m_root / relative, std::ios::binary) << bytes;
  }

  PlanOrProblem Plan(const FlashOptions& options) {
    FlashSurroundings surroundings;
    surroundings.executableFolder = m_executableFolder;
    surroundings.scanMonitors = [this] {
      ++m_scans;
      return m_monitors;
    };
    return PlanFlash(options, OutputOptions{false, true, {}}, surroundings);
  }

  // One port in the current folder, the model, the program folder named relatively.
  static FlashOptions Usual() {
    FlashOptions options;
    // No such file is made in the start folder, yet these options yield a plan: a port need not
    // exist to be planned for.
    options.ports = {"port"};
    options.model = "VI640";
    options.dir = "../prog";
    return options;
  }

  fs::path m_previous;
  fs::path m_root;
  fs::path m_executableFolder;
  // What the replaced scan returns; left empty, it finds no monitor.
  std::vector<MonitorPort> m_monitors;
  // Adds up over all Plan calls of one test; each test gets a new fixture and starts from zero.
  int m_scans = 0;
};

TEST_F(FlashPlanFolders, EachProblemEndsThePlanWithItsCodeAndMessage) {
  Write("prog/VI680_1_0_0.bin", "other model");
  Write("start/empty.bin", "");
  Write("start/large.bin", std::string(chip::kAppletMaxBytes + 1, 'x'));
  fs::create_directories(m_root / "bare" / "bin");
  const std::string root = m_root.string();
  struct Case {
    const char* what;
    void (*change)(FlashOptions&);
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {"neither model nor image", [](FlashOptions& o) { o.model.clear(); }, ExitCode::kUsage,
       "name the model (--model) or the image (--image)"},
      {"a port twice",
       [](FlashOptions& o) {
         o.ports = {"port", "port"};
       },
       ExitCode::kUsage, "--port port is given twice"},
      {"one port by two names",
       [](FlashOptions& o) {
         o.ports = {"port", "./port"};
       },
       ExitCode::kUsage, "--port port and --port ./port name the same device"},
      // The ports are checked before any file is looked at.
      {"a port twice and no image",
       [](FlashOptions& o) {
         o.ports = {"p", "p"};
         o.model = "VI680";
       },
       ExitCode::kUsage, "--port p is given twice"},
      {"a folder that is gone", [](FlashOptions& o) { o.dir = "../gone"; }, ExitCode::kFailed,
       "cannot open folder '" + root + "/gone': "},
      {"no image of the model", [](FlashOptions& o) { o.model = "VI680"; }, ExitCode::kFailed,
       "no VI680 image in " + root + "/prog/firmware (looked for " + root + "/prog/firmware/VI680*.bin)"},
      {"an image named for the other model", [](FlashOptions& o) { o.image = "../prog/VI680_1_0_0.bin"; },
       ExitCode::kUsage,
       "image '" + root + "/start/../prog/VI680_1_0_0.bin' is named for the VI680, not the VI640; give --force"},
      {"an empty image, named from the current folder", [](FlashOptions& o) { o.image = "empty.bin"; },
       ExitCode::kFailed, "image '" + root + "/start/empty.bin' is empty"},
      // A named applet is checked like any other argument.
      {"--applet missing", [](FlashOptions& o) { o.applet = "gone.bin"; }, ExitCode::kUsage,
       "--applet '" + root + "/start/gone.bin' does not exist"},
      {"--applet empty", [](FlashOptions& o) { o.applet = "empty.bin"; }, ExitCode::kUsage,
       "applet '" + root + "/start/empty.bin' is empty"},
      {"--applet larger than SRAM", [](FlashOptions& o) { o.applet = "large.bin"; }, ExitCode::kUsage,
       "applet '" + root + "/start/large.bin' is larger than the " + std::to_string(chip::kAppletMaxBytes) +
           " bytes of SRAM it runs in"},
      {"--applet a folder", [](FlashOptions& o) { o.applet = "."; }, ExitCode::kUsage,
       "cannot read applet '" + root + "/start/.'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashOptions options = Usual();
    c.change(options);
    const PlanOrProblem planned = Plan(options);
    ASSERT_FALSE(planned.plan);
    EXPECT_EQ(planned.problem.exitCode, c.exitCode);
    EXPECT_EQ(planned.problem.message.rfind(c.message, 0), 0u) << planned.problem.message;
    EXPECT_EQ(fs::current_path(), m_root / "start");
  }
  EXPECT_EQ(m_scans, static_cast<int>(std::size(cases)) - 1) << "a usage error before the ports scans nothing";
}

TEST_F(FlashPlanFolders, ThePlanReadsTheFolderByPathFromWhereTheToolRuns) {
  const PlanOrProblem planned = Plan(Usual());
  ASSERT_TRUE(planned.plan) << planned.problem.message;
  const FlashPlan& plan = *planned.plan;
  EXPECT_EQ(fs::current_path(), m_root / "start");
  EXPECT_EQ(plan.inputs.imagePath, m_root / "prog" / "firmware" / "VI640_2_0_0.bin");
  EXPECT_EQ(plan.inputs.versionText, "2.0.0");
  EXPECT_EQ(std::string(plan.inputs.image.begin(), plan.inputs.image.end()), "image");
  EXPECT_EQ(plan.inputs.appletPath, m_root / "inst" / "lib" / "castorel" / "applets" / "applet-flash-at91sam7s512.bin");
  EXPECT_EQ(std::string(plan.inputs.applet.begin(), plan.inputs.applet.end()), "applet");
  // SHA-256 of "applet".
  EXPECT_EQ(plan.inputs.appletSha256, "378202ab995d07abc66dff23466fe4770ce43dd77b5c674124967ef767db5cc3");
  ASSERT_EQ(plan.targets.size(), 1u);
  EXPECT_EQ(plan.targets[0].label, "port");
  EXPECT_EQ(plan.targets[0].openName, (m_root / "start" / "port").string());
  EXPECT_TRUE(plan.single);
  EXPECT_EQ(plan.progress, ProgressMode::kQuiet);

  // Through a link, catalogue paths are those the program shows when run in that folder.
  fs::create_directory_symlink(m_root / "prog", m_root / "start" / "link");
  FlashOptions linked = Usual();
  linked.dir = "link";
  const PlanOrProblem throughLink = Plan(linked);
  ASSERT_TRUE(throughLink.plan) << throughLink.problem.message;
  EXPECT_EQ(throughLink.plan->inputs.imagePath, m_root / "prog" / "firmware" / "VI640_2_0_0.bin");
}

TEST_F(FlashPlanFolders, TheAppletComesFromTheToolsOwnFolderOrFromAppletOnly) {
  // Beside the tool, then the package's (applet_search_test has every layout).
  const std::string name = "applet-flash-at91sam7s512.bin";
  for (const fs::path& place : {fs::path("inst/bin/applets"), fs::path("inst/lib/castorel/applets")}) {
    SCOPED_TRACE(place.string());
    fs::remove_all(m_root / "inst");
    Write(place / name, "applet");
    const PlanOrProblem planned = Plan(Usual());
    ASSERT_TRUE(planned.plan) << planned.problem.message;
    EXPECT_EQ(planned.plan->inputs.appletPath, m_root / place / name);
  }

  FlashOptions named = Usual();
  named.applet = "applets/" + name;  // relative to the current folder, as the user typed it
  const PlanOrProblem planned = Plan(named);
  ASSERT_TRUE(planned.plan) << planned.problem.message;
  EXPECT_EQ(planned.plan->inputs.appletPath, m_root / "start" / "applets" / name);
  EXPECT_EQ(std::string(planned.plan->inputs.applet.begin(), planned.plan->inputs.applet.end()),
            "decoy in the current folder");

  // With none beside the tool, the firmware folder's and the current folder's still do not count.
  fs::remove_all(m_root / "inst");
  fs::create_directories(m_executableFolder);
  const PlanOrProblem none = Plan(Usual());
  ASSERT_FALSE(none.plan);
  EXPECT_EQ(none.problem.exitCode, ExitCode::kFailed);
  EXPECT_EQ(none.problem.message.rfind(
                "no flash applet found (looked for " + (m_executableFolder / "applets" / name).string(), 0),
            0u)
      << none.problem.message;
  EXPECT_EQ(none.problem.message.find(m_root.string() + "/prog/"), std::string::npos) << none.problem.message;
  EXPECT_EQ(none.problem.message.find(m_root.string() + "/start/"), std::string::npos) << none.problem.message;
}

TEST_F(FlashPlanFolders, AllTakesTheScannedMonitorsAndMayFindNone) {
  FlashOptions options = Usual();
  options.ports.clear();
  options.all = true;
  const PlanOrProblem none = Plan(options);
  // Finding no monitor is not a problem at this stage: the plan exists, with no targets.
  ASSERT_TRUE(none.plan) << none.problem.message;
  EXPECT_TRUE(none.plan->targets.empty());
  EXPECT_FALSE(none.plan->single);

  m_monitors = {{"\\usb\\ARM0", (m_root / "a").string()}, {"\\usb\\ARM1", (m_root / "b").string()}};
  const PlanOrProblem two = Plan(options);
  ASSERT_TRUE(two.plan) << two.problem.message;
  ASSERT_EQ(two.plan->targets.size(), 2u);
  // Under --all the port path serves as label too, not the name the scan gave it.
  EXPECT_EQ(two.plan->targets[1].label, (m_root / "b").string());
  EXPECT_EQ(two.plan->targets[1].openName, (m_root / "b").string());

  // A name from scan stands for its port.
  options.all = false;
  options.ports = {"\\usb\\ARM1"};
  const PlanOrProblem byName = Plan(options);
  ASSERT_TRUE(byName.plan) << byName.problem.message;
  EXPECT_EQ(byName.plan->targets[0].label, (m_root / "b").string());
}

// Boot monitors found by their USB identity are the devices /dev/ttyACMn to the user: in the
// plan's labels, so in the board, the summary, the JSON and the history.
TEST_F(FlashPlanFolders, UsbMonitorsAreNamedByTheirDevicePaths) {
  testing::SysfsTree sys;
  sys.AddUsbTty("ttyACM1", "03eb", "6124");
  sys.AddUsbTty("ttyACM0", "03eb", "6124");
  m_monitors = ScanSysfsMonitors(sys.Root(), "/dev", "");
  FlashOptions options = Usual();
  options.ports.clear();
  options.all = true;
  const PlanOrProblem all = Plan(options);
  ASSERT_TRUE(all.plan) << all.problem.message;
  ASSERT_EQ(all.plan->targets.size(), 2u);
  EXPECT_EQ(all.plan->targets[0].label, "/dev/ttyACM0");
  EXPECT_EQ(all.plan->targets[1].label, "/dev/ttyACM1");
  EXPECT_EQ(all.plan->targets[1].openName, "/dev/ttyACM1");

  // The boot library's name, quoted by the user, is still taken for its path.
  options.all = false;
  options.ports = {"\\usb\\ARM1"};
  const PlanOrProblem byName = Plan(options);
  ASSERT_TRUE(byName.plan) << byName.problem.message;
  EXPECT_EQ(byName.plan->targets[0].label, "/dev/ttyACM1");
  EXPECT_EQ(byName.plan->targets[0].openName, "/dev/ttyACM1");
}

}  // namespace
}  // namespace castorel::cli
