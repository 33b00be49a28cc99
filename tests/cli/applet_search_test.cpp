// Where the tool looks for its own applet: beside itself, in the folder above only when that
// folder is its installation (the setup's files on Windows, the package's lib/castorel on Linux),
// and in a build tree's program folder. Both layouts are checked on both systems; a flash run's
// inputs then show that a copy of the tool in a downloads folder takes no applet from above.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/flash/applet_search.h"
#include "cli/flash/flash_inputs.h"
#include "cli/platform/platform_path.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

class AppletSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    m_root = fs::temp_directory_path() / ("castorel-applet-search-" + std::to_string(entropy()));
    fs::create_directories(m_root);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  // A file below the root; a name ending in '/' is a folder.
  void Make(const std::string& relative) const {
    const fs::path path = m_root / relative;
    if (relative.back() == '/') {
      fs::create_directories(path);
      return;
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << relative;
  }

  std::vector<fs::path> Applets(std::initializer_list<const char*> folders) const {
    std::vector<fs::path> paths;
    for (const char* folder : folders) paths.push_back(m_root / folder / kAppletFileName);
    return paths;
  }

  fs::path m_root;
};

TEST_F(AppletSearch, TheFolderAboveCountsOnlyWhenItIsTheInstallation) {
  struct Case {
    const char* what;
    InstallLayout layout;
    std::vector<std::string> files;
    const char* tool;
    std::initializer_list<const char*> expected;
  };
  const Case cases[] = {
      {"the setup's folder",
       InstallLayout::kWindowsSetup,
       {"inst/Castorel.exe", "inst/Uninstall.exe"},
       "inst/bin",
       {"inst/bin/applets", "inst/applets"}},
      {"Castorel.exe without the uninstaller",
       InstallLayout::kWindowsSetup,
       {"inst/Castorel.exe"},
       "inst/bin",
       {"inst/bin/applets"}},
      {"the uninstaller without Castorel.exe",
       InstallLayout::kWindowsSetup,
       {"inst/Uninstall.exe"},
       "inst/bin",
       {"inst/bin/applets"}},
      {"folders by the setup's file names",
       InstallLayout::kWindowsSetup,
       {"inst/Castorel.exe/", "inst/Uninstall.exe/"},
       "inst/bin",
       {"inst/bin/applets"}},
      {"a downloads folder with applets above",
       InstallLayout::kWindowsSetup,
       {"Downloads/applets/", "Downloads/castorel/"},
       "Downloads/castorel",
       {"Downloads/castorel/applets"}},
      {"the package's folder on Windows",
       InstallLayout::kWindowsSetup,
       {"usr/lib/castorel/"},
       "usr/bin",
       {"usr/bin/applets"}},
      {"the package's prefix",
       InstallLayout::kPosixPackage,
       {"usr/lib/castorel/"},
       "usr/bin",
       {"usr/bin/applets", "usr/lib/castorel/applets"}},
      {"lib/castorel beside another folder than bin",
       InstallLayout::kPosixPackage,
       {"opt/lib/castorel/", "opt/tools/"},
       "opt/tools",
       {"opt/tools/applets"}},
      {"a bin folder without lib/castorel",
       InstallLayout::kPosixPackage,
       {"home/bin/", "home/applets/"},
       "home/bin",
       {"home/bin/applets"}},
      {"the setup's folder on Linux",
       InstallLayout::kPosixPackage,
       {"inst/Castorel.exe", "inst/Uninstall.exe"},
       "inst/bin",
       {"inst/bin/applets"}},
      {"the build tree",
       InstallLayout::kPosixPackage,
       {"build/CMakeCache.txt", "build/cli/"},
       "build/cli",
       {"build/cli/applets", "build/program/applets"}},
      {"the build tree on Windows",
       InstallLayout::kWindowsSetup,
       {"build/CMakeCache.txt", "build/cli/"},
       "build/cli",
       {"build/cli/applets", "build/program/applets"}},
      {"a cli folder outside a build tree",
       InstallLayout::kPosixPackage,
       {"work/cli/", "work/program/applets/"},
       "work/cli",
       {"work/cli/applets"}},
      {"a build folder's other tool folder",
       InstallLayout::kPosixPackage,
       {"build/CMakeCache.txt", "build/sim/"},
       "build/sim",
       {"build/sim/applets"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    for (const std::string& file : c.files) Make(file);
    EXPECT_EQ(AppletCandidates(m_root / c.tool, c.layout), Applets(c.expected));
  }
  EXPECT_TRUE(AppletCandidates({}, SystemInstallLayout()).empty());
}

// As the probe found it: the tool copied into a folder of its own below a folder that
// holds applets in every place an installation would have them.
TEST_F(AppletSearch, ACopyOfTheToolTakesNoAppletFromTheFolderAbove) {
  for (const char* decoy : {"applets/", "lib/castorel/applets/", "program/applets/"})
    Make(std::string(decoy) + kAppletFileName);
  Make("image.bin");
  FlashInputRequest request;
  request.image = m_root / "image.bin";
  request.executableFolder = m_root / "castorel";
  fs::create_directories(request.executableFolder);
  const InputsOrProblem copy = GatherFlashInputs(request);
  ASSERT_FALSE(copy.inputs) << copy.inputs->appletPath;
  EXPECT_EQ(copy.problem.message, "no flash applet found (looked for " +
                                      Utf8Path(request.executableFolder / "applets" / kAppletFileName) +
                                      "; --applet FILE names another)");

  // Made this system's installation, the same folder's applet is taken.
  const bool windows = SystemInstallLayout() == InstallLayout::kWindowsSetup;
  if (windows) {
    Make("Castorel.exe");
    Make("Uninstall.exe");
  }
  Make("bin/");
  request.executableFolder = m_root / "bin";
  const InputsOrProblem installed = GatherFlashInputs(request);
  ASSERT_TRUE(installed.inputs) << installed.problem.message;
  const fs::path expected =
      windows ? m_root / "applets" / kAppletFileName : m_root / "lib" / "castorel" / "applets" / kAppletFileName;
  EXPECT_EQ(installed.inputs->appletPath, expected);
}

}  // namespace
}  // namespace castorel::cli
