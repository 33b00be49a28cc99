// castorel's command line without a device: help and version, usage errors, and the JSON the
// catalogue and scan commands print, parsed back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/cli/output_schema.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::CliRun;
using testing::MatchesOutputSchema;
using testing::RunCastorel;

// Runs castorel with chosen arguments through RunCastorel and judges each run by its exit code,
// stdout and stderr. The plain tests need no files: they compare help and version texts and walk a
// table of refused command lines. The CliCatalogueJson tests first lay out a temporary folder,
// point the tool at it by --dir or an environment variable, then check the JSON against its schema
// and parse it for single values. Exit codes carry meaning throughout: 0 for done, 2 for a usage
// error, 3 for a scan that finds nothing.
constexpr const char* kCommands[] = {"list", "scan", "flash", "history"};

TEST(CliArguments, VersionAndHelp) {
  const CliRun version = RunCastorel({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // Compared whole, newline included, so a new version number has to be entered here too.
  EXPECT_EQ(version.out, "castorel 3.0.0.0\n");

  for (const char* arguments : {"--help", "-h", "help"}) {
    SCOPED_TRACE(arguments);
    const CliRun help = RunCastorel({arguments});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("Exit codes: 0 done, 1 failed, 2 usage error, 3 nothing to do (no device found)"),
              std::string::npos)
        << help.out;
    // A plain substring search over the whole help text: a command's name counts wherever it
    // stands.
    for (const char* command : kCommands) EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
}

TEST(CliArguments, EveryCommandHasHelpBothWays) {
  // kCommands is not the full set: info, read and verify appear in the usage error cases below but
  // get no help check here.
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    const CliRun asCommand = RunCastorel({"help", command});
    const CliRun asOption = RunCastorel({command, "--help"});
    EXPECT_EQ(asCommand.exitCode, 0) << asCommand.err;
    EXPECT_EQ(asOption.exitCode, 0) << asOption.err;
    EXPECT_NE(asCommand.out.find(std::string("Usage: castorel ") + command), std::string::npos) << asCommand.out;
    // Since both texts must be equal, the searches before and after this line each hold for both
    // spellings.
    EXPECT_EQ(asCommand.out, asOption.out);
    EXPECT_NE(asOption.out.find("Exit codes:"), std::string::npos);
  }
}

// Each is refused with status 2 and a message on stderr, before anything is done.
TEST(CliArguments, UsageErrorsExitTwo) {
  // `message` is a part of the expected stderr text, not the whole of it. Where it is only the
  // offending word, such as "flsh", the wording around it is free to change.
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{}, "A subcommand is required"},
      {{"flsh"}, "flsh"},
      {{"help", "bogus"}, "unknown command 'bogus'"},
      {{"list", "--bogus"}, "--bogus"},
      {{"list", "--model", "VI700"}, "VI700"},
      {{"list", "--dir", "/nonexistent/folder"}, "/nonexistent/folder"},
      {{"list", "--dir"}, "--dir"},
      {{"flash", "--model", "VI640"}, "--port, --all, --wait or --watch"},
      {{"flash", "--port", "X"}, "--model"},
      {{"flash", "--port", "X", "--model", "VI999"}, "VI999"},
      {{"flash", "--port", "X", "--all", "--model", "VI640"}, "excludes"},
      {{"flash", "--port", "X", "--port", "X", "--model", "VI640"}, "given twice"},
      {{"flash", "--port", "X", "--model", "VI640", "--bogus"}, "--bogus"},
      {{"scan", "extra"}, "extra"},
      {{"history", "--last", "0"}, "--last takes a whole number of records from 1 up, not '0'"},
      {{"history", "--last", "-3"}, "--last takes a whole number of records from 1 up, not '-3'"},
      {{"history", "--last", "many"}, "--last takes a whole number"},
      // An empty value (an unset variable in a script) is refused for every option that takes one,
      // before any port is looked at.
      {{"flash", "--port", "X", "--model", "VI640", "--backup", ""}, "an empty value after --backup"},
      {{"flash", "--watch", "--model", "VI640", "--backup", ""}, "an empty value after --backup"},
      {{"flash", "--port", "X", "--model", "VI640", "--image", ""}, "an empty value after --image"},
      {{"flash", "--port", "X", "--model", "VI640", "--applet="}, "an empty value in --applet="},
      {{"flash", "--model", "VI640", "--wait="}, "an empty value in --wait="},
      {{"flash", "--model", "VI640", "--wait", ""}, "an empty value after --wait"},
      {{"flash", "--port", "", "--model", "VI640"}, "an empty value after --port"},
      {{"flash", "--port", "X", "--model", "VI640", "--restart-timeout", ""}, "an empty value after --restart-timeout"},
      {{"info", "--port", "X", "--wait="}, "an empty value in --wait="},
      {{"read", "--port", "X", "--size", "", "out.bin"}, "an empty value after --size"},
      {{"read", "--port", "X", "--force", ""}, "an empty value after --force"},
      {{"verify", "--port", "X", "--image="}, "an empty value in --image="},
      {{"list", "--dir", ""}, "an empty value after --dir"},
      {{"history", "--last="}, "an empty value in --last="},
  };
  for (const Case& c : cases) {
    // Names the failing row by its argument list, as the cases have no titles of their own.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CliRun run = RunCastorel(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A refused command leaves stdout empty, so a script that captures it gets no half result.
    EXPECT_EQ(run.out, "");
  }
}

// Gives each test a fresh folder with a small catalogue in it and removes it afterwards. The tests
// also put their fake port and their history there, so nothing outlives them.
class CliCatalogueJson : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "castorel-cli-XXXXXX").string();
    // mkdtemp replaces the six X in place, which is why it gets the string's own buffer and why
    // `pattern` holds the real folder name only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    fs::create_directories(m_dir / "firmware");
    fs::create_directories(m_dir / "updates");
    // The names carry the test data; each file's content is one byte. 3_1_2 and 3_1_10 are chosen
    // because text order would put 3_1_2 last, while by number 3.1.10 is the newer. No FPU file is
    // made, which the empty "fpu" list and "FP: none" below rely on.
    for (const char* name : {"firmware/VI640_3_1_2.bin", "firmware/VI640_3_1_10.bin", "firmware/VI680_1_0_0.bin",
                             "updates/BT_1_2_3.DFU"}) {
      std::ofstream(m_dir / name) << "x";
    }
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(CliCatalogueJson, ListMarksTheCurrentRecordsAndFiltersByModel) {
  const CliRun all = RunCastorel({"list", "--json", "--dir", m_dir.string()});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_TRUE(MatchesOutputSchema(all.out, "list"));
  const nlohmann::json list = nlohmann::json::parse(all.out);
  // The tool prints the resolved folder, so the expected path is resolved too; the two would
  // differ if the temporary folder were reached through a symbolic link.
  EXPECT_EQ(list["folder"], fs::canonical(m_dir).string());
  ASSERT_EQ(list["images640"].size(), 2u);
  // Newest first, and only that one is current.
  EXPECT_EQ(list["images640"][0]["name"], "VI640_3_1_10.bin");
  EXPECT_EQ(list["images640"][0]["current"], true);
  EXPECT_EQ(list["images640"][1]["current"], false);
  // "current" is decided per list: the VI680 image and the DFU file are each the newest of their
  // own kind.
  EXPECT_EQ(list["images680"][0]["current"], true);
  EXPECT_EQ(list["dfu"][0]["current"], true);
  EXPECT_TRUE(list["fpu"].empty());

  // The model is given in lower case on purpose: it is accepted, and the output has it as "VI680".
  const CliRun only680 = RunCastorel({"list", "--json", "--model", "vi680", "--dir", m_dir.string()});
  ASSERT_EQ(only680.exitCode, 0) << only680.err;
  EXPECT_TRUE(MatchesOutputSchema(only680.out, "list"));
  const nlohmann::json filtered = nlohmann::json::parse(only680.out);
  EXPECT_EQ(filtered["model"], "VI680");
  // The other model's list is left out altogether, not printed empty.
  EXPECT_FALSE(filtered.contains("images640"));
  EXPECT_EQ(filtered["images680"].size(), 1u);
  // Put together from the file names: VI680_1_0_0 gives 1.0.0, BT_1_2_3 gives 1.2 without its last
  // number, and the missing FPU file gives "none".
  EXPECT_EQ(filtered["title"], "VI680 Fw: 1.0.0 BT: 1.2 FP: none");

  const CliRun table = RunCastorel({"list", "--model", "VI680", "--dir", m_dir.string()});
  EXPECT_EQ(table.out.find("VI640_3_1_10.bin"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("firmware/VI680*.bin"), std::string::npos) << "platform path form: " << table.out;
  EXPECT_EQ(table.out.find('\\'), std::string::npos) << table.out;
}

TEST_F(CliCatalogueJson, ScanListsConfiguredPortsAndSaysWhenThereIsNone) {
  // An empty regular file is enough to stand for a port here, because scan lists it without any
  // answer from a device.
  const fs::path port = m_dir / "ttyACM-fake";
  std::ofstream(port) << "";
  const CliRun found = RunCastorel({"scan", "--json"}, {.environment = {{"CASTOREL_SAMBA_PORTS", port.string()}}});
  ASSERT_EQ(found.exitCode, 0) << found.err;
  EXPECT_TRUE(MatchesOutputSchema(found.out, "scan"));
  const nlohmann::json scan = nlohmann::json::parse(found.out);
  ASSERT_EQ(scan["devices"].size(), 1u);
  EXPECT_EQ(scan["devices"][0]["port"], port.string());
  const CliRun foundText = RunCastorel({"scan"}, {.environment = {{"CASTOREL_SAMBA_PORTS", port.string()}}});
  EXPECT_EQ(foundText.out, port.string() + "\n");

  // A listed port that does not exist is no monitor: nothing to do.
  const ChildOptions none{.environment = {{"CASTOREL_SAMBA_PORTS", (m_dir / "absent").string()}}};
  const CliRun empty = RunCastorel({"scan", "--json"}, none);
  EXPECT_EQ(empty.exitCode, 3);
  // Even with exit code 3 the JSON form prints a complete document, whereas the text form below
  // prints nothing on stdout.
  EXPECT_EQ(empty.out, "{\"format\":2,\"devices\":[]}\n");
  const CliRun text = RunCastorel({"scan"}, none);
  EXPECT_EQ(text.exitCode, 3);
  EXPECT_EQ(text.out, "") << "stdout holds ports alone";
  EXPECT_EQ(text.err, "No SAM-BA boot monitor found.\n");
}

// Lines written before the JSON output took hex texts keep their numbers in the file; the output
// shows them as every new record is shown.
TEST_F(CliCatalogueJson, HistoryShowsOlderLinesInTheOneShape) {
  // Moves the history into the test's folder, so the user's own is not read. Nothing exists there
  // yet, and an empty history is a success with code 0, unlike an empty scan.
  const ChildOptions env{.environment = {{"XDG_STATE_HOME", (m_dir / "state").string()}}};
  const CliRun empty = RunCastorel({"history", "--json"}, env);
  ASSERT_EQ(empty.exitCode, 0) << empty.err;
  EXPECT_TRUE(MatchesOutputSchema(empty.out, "history"));
  EXPECT_TRUE(nlohmann::json::parse(empty.out)["records"].empty());

  fs::create_directories(m_dir / "state" / "castorel");
  std::ofstream(m_dir / "state" / "castorel" / "history.jsonl")
      << R"({"time":"2026-12-16T02:45:07Z","tool":"castorel","tool_version":"3.0.0.0","model":"VI640",)"
      << R"("image_file":"/a/VI640_2_0_0.bin","image_size":5001,"image_sha256":"","image_version":"2.0.0",)"
      << R"("device":"\\usb\\ARM0","chip_id":655034688,"result":-1,"last_hresult":2147942414,)"
      << R"("explanation":"x","duration_s":1.5})"
      << "\n"
      << R"({"time":"2026-12-16T02:46:00Z","tool":"castorel","tool_version":"3.0.0.0","model":"",)"
      << R"("image_file":"","image_size":0,"image_sha256":"","image_version":"","device":"/dev/ttyACM0",)"
      << R"("chip_id":null,"result":61443,"last_hresult":0,"explanation":"y","duration_s":0})"
      << "\n";
  const CliRun old = RunCastorel({"history", "--json"}, env);
  ASSERT_EQ(old.exitCode, 0) << old.err;
  EXPECT_EQ(old.err, "");
  EXPECT_TRUE(MatchesOutputSchema(old.out, "history"));
  const nlohmann::json records = nlohmann::json::parse(old.out)["records"];
  ASSERT_EQ(records.size(), 2u) << old.out;
  EXPECT_EQ(records[0]["chip_id"], "0x270B0940");
  // -1 is shown as its 32-bit pattern, eight digits F. Likewise 2147942414 becomes 0x8007000E, and
  // 61443 is padded to 0x0000F003.
  EXPECT_EQ(records[0]["result"], "0xFFFFFFFF");
  EXPECT_EQ(records[0]["result_name"], "com_init_failed");
  EXPECT_EQ(records[0]["last_hresult"], "0x8007000E");
  EXPECT_EQ(records[0]["port"], "\\usb\\ARM0") << "a record keeps the name it was made with";
  // An unknown chip stays null and is not turned into a hex zero.
  EXPECT_TRUE(records[1]["chip_id"].is_null());
  EXPECT_EQ(records[1]["result"], "0x0000F003");
  EXPECT_EQ(records[1]["result_name"], "image_too_large");
}

}  // namespace
}  // namespace castorel
