// Folder and file names in any script, on both platforms: the tool's UTF-8 text reaches the
// system as the same name, the folder check finds such a folder, and a flash run's inputs are
// read from it. (Built natively and for Windows, where the library's own narrow paths fail.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <type_traits>

#include "cli/flash/flash_inputs.h"
#include "cli/support/folder_check.h"
#include "cli/platform/platform_path.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

// As the tool gets them from the command line: UTF-8 in plain strings.
const std::string kNames[] = {"jürgen", "Юрий", "ユーザー", "ÆØÅ-😀"};

// The standard's UTF-8 constructor as the reference for what the system must see.
fs::path Reference(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

TEST(UnicodePaths, Utf8TextAndPathsConvertBothWays) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    const std::string text = "base/" + name + "/VI640_1_0_0.bin";
    EXPECT_EQ(PathFromUtf8(text).native(), Reference(text).native());
    EXPECT_EQ(Utf8Path(Reference(text)), text);
    EXPECT_EQ(PathFromUtf8(text).filename().native(), Reference("VI640_1_0_0.bin").native());
    EXPECT_EQ(Utf8Path(PathFromUtf8(text).parent_path().filename()), name);
  }
  // A name that is no UTF-8 at all (a Linux file name is any bytes) comes back as it was.
  const std::string bytes = "raw-\xff\xfe-\xc3";
  EXPECT_EQ(Utf8Path(PathFromUtf8(bytes)), bytes);
}

// Windows' verbatim prefix is dropped there, where the library cannot read it; on Linux such text
// is a plain name.
TEST(UnicodePaths, AVerbatimPrefixIsDroppedOnWindowsOnly) {
  struct Case {
    std::string typed;
    std::string onWindows;
  };
  const Case cases[] = {
      {R"(\\?\C:\Tools\Castorel)", R"(C:\Tools\Castorel)"},
      {R"(\\?\z:\)", R"(z:\)"},
      {R"(\\?\UNC\server\share\dir)", R"(\\server\share\dir)"},
      {R"(\\?\unc\server\share)", R"(\\server\share)"},
      // Other forms stay as typed: a volume name, a port, a plain UNC path.
      {R"(\\?\Volume{0}\dir)", R"(\\?\Volume{0}\dir)"},
      {R"(\\.\COM9)", R"(\\.\COM9)"},
      {R"(\\server\share)", R"(\\server\share)"},
  };
  const bool windows = std::is_same_v<fs::path::value_type, wchar_t>;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Utf8Path(PathFromUtf8(c.typed)), windows ? c.onWindows : c.typed);
  }
}

class UnicodeFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    m_root = fs::temp_directory_path() / ("castorel-unicode-" + std::to_string(entropy()));
    fs::create_directories(m_root);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  // The root as the tool's text, with `relative` (UTF-8, '/'-separated) below it, in the
  // platform's separators.
  std::string Utf8Under(const std::string& relative) const {
    return Utf8Path((m_root / Reference(relative)).lexically_normal());
  }

  void Write(const std::string& relative, const std::string& bytes) const {
    const fs::path file = m_root / Reference(relative);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  fs::path m_root;
};

TEST_F(UnicodeFolders, TheFolderCheckFindsSuchFoldersAndNamesWhatIsWrong) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    Write(name + "/file.bin", "x");
    const std::string folder = Utf8Under(name);
    EXPECT_EQ(FolderProblem(folder), "");
    EXPECT_EQ(FolderProblem(folder + "/"), "");
    EXPECT_EQ(FolderProblem(Utf8Under(name + "/missing")), "no folder '" + Utf8Under(name + "/missing") + "'");
    EXPECT_EQ(FolderProblem(Utf8Under(name + "/file.bin")), "'" + Utf8Under(name + "/file.bin") + "' is not a folder");
  }
}

TEST_F(UnicodeFolders, FlashInputsAreReadFromSuchAFolder) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    Write(name + "/firmware/VI640_2_1_0.bin", "image of " + name);
    Write(name + "/bin/applets/applet-flash-at91sam7s512.bin", "applet");
    Write(name + "/Bilder/" + name + ".bin", "named image");
    FlashInputRequest request;
    request.model = kDeviceVI640;
    request.folder = PathFromUtf8(Utf8Under(name));
    request.catalogueFolder = request.folder;
    // The tool in bin/ with its applets beside it.
    request.executableFolder = PathFromUtf8(Utf8Under(name + "/bin"));

    // The model's current image, found by the catalogue's search.
    const InputsOrProblem catalogued = GatherFlashInputs(request);
    ASSERT_TRUE(catalogued.inputs) << catalogued.problem.message;
    EXPECT_EQ(Utf8Path(catalogued.inputs->imagePath), Utf8Under(name + "/firmware/VI640_2_1_0.bin"));
    EXPECT_EQ(std::string(catalogued.inputs->image.begin(), catalogued.inputs->image.end()), "image of " + name);
    EXPECT_EQ(catalogued.inputs->versionText, "2.1.0");
    EXPECT_EQ(Utf8Path(catalogued.inputs->appletPath), Utf8Under(name + "/bin/applets/applet-flash-at91sam7s512.bin"));

    // An image named on the command line.
    request.image = PathFromUtf8(Utf8Under(name + "/Bilder/" + name + ".bin"));
    const InputsOrProblem named = GatherFlashInputs(request);
    ASSERT_TRUE(named.inputs) << named.problem.message;
    EXPECT_EQ(std::string(named.inputs->image.begin(), named.inputs->image.end()), "named image");

    // A missing one is named in the message as the user wrote it.
    request.image = PathFromUtf8(Utf8Under(name + "/Bilder/fehlt.bin"));
    const InputsOrProblem missing = GatherFlashInputs(request);
    EXPECT_FALSE(missing.inputs);
    EXPECT_NE(missing.problem.message.find("'" + Utf8Under(name + "/Bilder/fehlt.bin") + "'"), std::string::npos)
        << missing.problem.message;
  }
}

}  // namespace
}  // namespace castorel::cli
