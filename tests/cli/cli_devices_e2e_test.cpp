// castorel flash against castorel-sim devices: inputs refused before any port is touched, the
// model check, the update history, the JSON result, stage lines, and several devices at once.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/cli/output_schema.h"
#include "tests/support/sim_process.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::CliRun;
using testing::FlashHolds;
using testing::MatchesOutputSchema;
using testing::ReadFileBytes;
using testing::RunCastorel;
using testing::SimProcess;
using testing::WriteFileBytes;

// This file's images, distinct from other files' by where their bytes start.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned step) { return testing::SteppedBytes(size, step, 7); }

// The SHA-256 as another program computes it.
std::string Sha256Sum(const fs::path& file) {
  return testing::RunProcess({"sha256sum", file.string()}, {}, std::chrono::seconds(30)).out.substr(0, 64);
}

// One simulated VI640 and a program folder with one image; a private history. The tool takes
// the build tree's applet; the program folder holds a broken one that must never be uploaded.
class CliDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sim.Start("sam7s256")) << m_sim.Error();
    m_dir = m_sim.Folder() / "program";
    fs::create_directories(m_dir / "firmware");
    WriteFileBytes(m_dir / "applets" / "applet-flash-at91sam7s512.bin", std::vector<std::uint8_t>(64, 0xFF));
    m_image = m_dir / "firmware" / "VI640_2_0_0.bin";
    WriteFileBytes(m_image, m_imageBytes);
    m_state = m_sim.Folder() / "state";
    m_env.environment["XDG_STATE_HOME"] = m_state.string();
  }

  CliRun Flash(std::vector<std::string> extra, const std::vector<std::string>& more = {}) {
    extra.insert(extra.begin(), {"flash", "--port", m_sim.Link().string()});
    extra.insert(extra.end(), more.begin(), more.end());
    return RunCastorel(extra, m_env, std::chrono::seconds(30));
  }
  std::vector<std::string> Dir() const { return {"--dir", m_dir.string()}; }

  SimProcess m_sim{CASTOREL_SIM_PATH};
  fs::path m_dir;
  fs::path m_image;
  fs::path m_state;
  ChildOptions m_env;
  std::vector<std::uint8_t> m_imageBytes = Pattern(5001, 13);
};

// Each input that is not a regular file ends the run at once, names the file and says why,
// and leaves the device untouched.
TEST_F(CliDevice, ImagesThatAreNoRegularFilesEndAtOnce) {
  const fs::path fifo = m_sim.Folder() / "VI640_9_0_0.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zeroLink = m_sim.Folder() / "zero.bin";
  fs::create_symlink("/dev/zero", zeroLink);
  struct Case {
    fs::path image;
    const char* why;
  };
  for (const Case& c : {Case{fifo, "not a regular file (a FIFO)"}, Case{"/dev/zero", "a character device"},
                        Case{zeroLink, "a character device"}, Case{m_dir, "a folder"}}) {
    SCOPED_TRACE(c.image);
    const CliRun run = Flash({"--image", c.image.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot read image '" + c.image.string() + "'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
  }
  m_sim.Stop();
  EXPECT_EQ(m_sim.ReportValue("commands"), 0.0);
  EXPECT_FALSE(fs::exists(m_state / "castorel" / "history.jsonl")) << "no run, no record";
}

// A file longer than the largest flash plus one byte is refused before the device is touched,
// and never read whole.
TEST_F(CliDevice, AnImageLargerThanAnyFlashIsRefusedUnread) {
  const fs::path huge = m_dir / "huge.bin";
  WriteFileBytes(huge, Pattern(0x80002, 7));
  const CliRun run = Flash({"--image", huge.string()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("image '" + huge.string() + "' is larger than any NUVRA flash"), std::string::npos) << run.err;
  m_sim.Stop();
  EXPECT_EQ(m_sim.ReportValue("commands"), 0.0);
}

TEST_F(CliDevice, AFolderWithoutTheModelsImageNeverOpensThePort) {
  const CliRun run = Flash({"--model", "VI680"}, Dir());
  EXPECT_EQ(run.exitCode, 1);
  const std::string folder = (m_dir / "firmware").string();
  EXPECT_NE(run.err.find("no VI680 image in " + folder + " (looked for " + folder + "/VI680*.bin)"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find('\\'), std::string::npos) << "Linux paths only: " << run.err;
  m_sim.Stop();
  EXPECT_EQ(m_sim.ReportValue("commands"), 0.0);
}

TEST_F(CliDevice, AnImageNamedForTheOtherModelNeedsForce) {
  const fs::path other = m_dir / "VI680_1_0_0.bin";
  WriteFileBytes(other, m_imageBytes);
  const CliRun refused = Flash({"--model", "VI640", "--image", other.string()});
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_NE(refused.err.find("is named for the VI680, not the VI640"), std::string::npos) << refused.err;

  // Without --model there is nothing to contradict; with --force the user has decided.
  const CliRun forced = Flash({"--model", "VI640", "--force", "--image", other.string()});
  EXPECT_EQ(forced.exitCode, 0) << forced.out << forced.err;
  EXPECT_TRUE(FlashHolds(m_sim, m_imageBytes));
}

// The history after a success and after a failure, and the JSON result that matches each.
TEST_F(CliDevice, EveryRunLeavesOneHistoryRecord) {
  const CliRun success = Flash({"--json", "--model", "VI640"}, Dir());
  ASSERT_EQ(success.exitCode, 0) << success.err;
  EXPECT_TRUE(MatchesOutputSchema(success.out, "flash"));
  const nlohmann::json envelope = nlohmann::json::parse(success.out);
  ASSERT_EQ(envelope["devices"].size(), 1u) << success.out;
  const nlohmann::json result = envelope["devices"][0];
  EXPECT_EQ(result["result"], "0x00000000");
  EXPECT_EQ(result["result_name"], "success");
  EXPECT_EQ(result["reset"], "seen");
  EXPECT_EQ(result["message"], "Firmware written and device reset.");
  EXPECT_EQ(result["chip_id"], "0x270B0940");

  const fs::path big = m_dir / "VI640_9_9_9.bin";
  WriteFileBytes(big, Pattern(0x40001, 3));  // one byte more than this chip's flash
  const CliRun failure = Flash({"--model", "VI640", "--image", big.string()});
  EXPECT_EQ(failure.exitCode, 1);
  EXPECT_NE(failure.err.find("Programming failed: result 0xF003"), std::string::npos) << failure.err;

  const CliRun historyRun = RunCastorel({"history", "--json"}, m_env);
  EXPECT_TRUE(MatchesOutputSchema(historyRun.out, "history"));
  const nlohmann::json history = HistoryJson(m_env);
  ASSERT_EQ(history["records"].size(), 2u) << history.dump();
  EXPECT_EQ(history["file"], (m_state / "castorel" / "history.jsonl").string());
  nlohmann::json first = history["records"][0];
  EXPECT_EQ(first["tool"], "castorel");
  EXPECT_EQ(first["tool_version"], "3.0.0.0");
  EXPECT_EQ(first["model"], "VI640");
  EXPECT_EQ(first["image_file"], m_image.string());
  EXPECT_EQ(first["image_size"], m_imageBytes.size());
  EXPECT_EQ(first["image_sha256"], Sha256Sum(m_image));
  EXPECT_EQ(first["image_version"], "2.0.0");
  EXPECT_EQ(first["applet_file"], fs::canonical(CASTOREL_APPLET_PATH).string());
  EXPECT_EQ(first["applet_sha256"], Sha256Sum(CASTOREL_APPLET_PATH));
  EXPECT_EQ(first["port"], m_sim.Link().string());
  EXPECT_EQ(first["result"], "0x00000000");
  // The JSON result is the record, plus what only the run's end knows.
  nlohmann::json printed = result;
  printed.erase("reset");
  printed.erase("message");
  printed.erase("open_failure");
  EXPECT_EQ(printed, first);

  const nlohmann::json second = history["records"][1];
  EXPECT_EQ(second["result"], "0x0000F003");
  EXPECT_EQ(second["result_name"], "image_too_large");
  EXPECT_EQ(second["image_size"], 0x40001);
  EXPECT_EQ(second["image_sha256"], Sha256Sum(big));
  EXPECT_EQ(second["chip_id"], "0x270B0940");
  EXPECT_NE(second["explanation"].get<std::string>().find("other model"), std::string::npos) << second.dump();

  const CliRun last = RunCastorel({"history", "--json", "--last", "1"}, m_env);
  EXPECT_EQ(nlohmann::json::parse(last.out)["records"], nlohmann::json::array({second}));
  const CliRun text = RunCastorel({"history"}, m_env);
  EXPECT_NE(text.out.find("result 0xF003"), std::string::npos) << text.out;
}

// A device that goes away, one that stops answering and a page that fails to program: stdout
// keeps the plan alone, stderr says why the device failed and what to do, as recorded; with
// --json stdout holds the JSON whole.
TEST_F(CliDevice, AFailedDeviceIsExplainedOnStderr) {
  const std::vector<std::string> faults[] = {
      {"--drop-after", "40"}, {"--stall-after", "40"}, {"--prog-error-page", "3"}};
  for (const std::vector<std::string>& fault : faults) {
    SCOPED_TRACE(fault[0]);
    for (const bool json : {false, true}) {
      SCOPED_TRACE(json ? "--json" : "text");
      SimProcess sim{CASTOREL_SIM_PATH};
      ASSERT_TRUE(sim.Start("sam7s256", fault)) << sim.Error();
      std::vector<std::string> args = {"flash", "--port", sim.Link().string(), "--model",
                                       "VI640", "--dir",  m_dir.string()};
      if (json) args.push_back("--json");
      const CliRun run = RunCastorel(args, m_env, std::chrono::seconds(60));
      EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
      const nlohmann::json history = HistoryJson(m_env);
      ASSERT_FALSE(history["records"].empty()) << history.dump();
      const nlohmann::json& record = history["records"].back();
      ASSERT_NE(record["result"], "0x00000000") << record.dump();
      EXPECT_NE(run.err.find("Programming failed: result 0x"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(record["explanation"].get<std::string>()), std::string::npos) << run.err;
      if (json) {
        const nlohmann::json result = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(result.is_discarded()) << run.out;
        EXPECT_TRUE(MatchesOutputSchema(run.out, "flash"));
        EXPECT_EQ(result["devices"][0]["result"], record["result"]);
      } else {
        EXPECT_EQ(run.out.rfind("Image: " + m_image.string() + " (version 2.0.0)\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("Device: " + sim.Link().string() + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Result:"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Programming failed"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(record["explanation"].get<std::string>()), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("Result: 0x"), std::string::npos) << run.err;
      }
    }
  }
}

TEST_F(CliDevice, AHistoryThatCannotBeWrittenOnlyWarns) {
  WriteFileBytes(m_state, {1});  // a file where the folder would go
  const CliRun run = Flash({"--model", "VI640"}, Dir());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Firmware written and device reset."), std::string::npos);
  EXPECT_NE(run.err.find("the update history could not be written"), std::string::npos) << run.err;
}

// As the package lays it out: the tool in bin/, the applet in lib/castorel/applets/; the
// applets of the firmware folder and of the current folder are not the tool's.
TEST_F(CliDevice, TheInstalledAppletIsFound) {
  const fs::path prefix = m_sim.Folder() / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib" / "castorel" / "applets");
  fs::copy_file(CASTOREL_CLI_PATH, prefix / "bin" / "castorel");
  fs::copy_file(CASTOREL_APPLET_PATH, prefix / "lib" / "castorel" / "applets" / "applet-flash-at91sam7s512.bin");
  m_env.folder = m_dir;  // where the broken applet lies in applets/
  const std::vector<std::string> installed = {(prefix / "bin" / "castorel").string(),
                                              "flash",
                                              "--port",
                                              m_sim.Link().string(),
                                              "--model",
                                              "VI640",
                                              "--dir",
                                              m_dir.string()};
  const CliRun run = testing::RunProcess(installed, m_env, std::chrono::seconds(30));
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(FlashHolds(m_sim, m_imageBytes));

  // Nowhere at all: the message lists where it looked, and the device is not touched.
  fs::remove(prefix / "lib" / "castorel" / "applets" / "applet-flash-at91sam7s512.bin");
  ASSERT_TRUE(m_sim.Start("sam7s256")) << m_sim.Error();
  const CliRun missing = testing::RunProcess(installed, m_env, std::chrono::seconds(30));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no flash applet found (looked for " + (prefix / "bin" / "applets").string()),
            std::string::npos)
      << missing.err;
  EXPECT_NE(missing.err.find((prefix / "lib" / "castorel" / "applets").string()), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find(m_dir.string()), std::string::npos) << missing.err;
  m_sim.Stop();
  EXPECT_EQ(m_sim.ReportValue("commands"), 0.0);
}

// Another applet only when --applet names it: it is uploaded, named with its SHA-256 under
// --verbose, in --json and in the record; one that cannot be used is refused before the port
// is opened.
TEST_F(CliDevice, AnotherAppletOnlyByName) {
  const fs::path mine = m_sim.Folder() / "my-applet.bin";
  fs::copy_file(CASTOREL_APPLET_PATH, mine);
  WriteFileBytes(mine, [&] {
    std::vector<std::uint8_t> bytes = ReadFileBytes(mine);
    bytes.resize(bytes.size() + 4, 0);  // padding past the code: still our applet, another checksum
    return bytes;
  }());
  const CliRun run = Flash({"--model", "VI640", "--json", "--verbose", "--applet", mine.string()}, Dir());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(FlashHolds(m_sim, m_imageBytes));
  EXPECT_NE(run.err.find("applet " + mine.string() + " (SHA-256 " + Sha256Sum(mine) + ")"), std::string::npos)
      << run.err.substr(0, 2000);
  EXPECT_TRUE(MatchesOutputSchema(run.out, "flash"));
  const nlohmann::json result = nlohmann::json::parse(run.out)["devices"][0];
  EXPECT_EQ(result["applet_file"], mine.string());
  EXPECT_EQ(result["applet_sha256"], Sha256Sum(mine));
  EXPECT_EQ(HistoryJson(m_env)["records"][0]["applet_sha256"], Sha256Sum(mine));

  ASSERT_TRUE(m_sim.Start("sam7s256")) << m_sim.Error();
  const fs::path empty = m_sim.Folder() / "empty.bin";
  WriteFileBytes(empty, {});
  const fs::path large = m_sim.Folder() / "large.bin";
  WriteFileBytes(large, std::vector<std::uint8_t>(0x10000, 0));
  for (const fs::path& bad : {m_sim.Folder() / "gone.bin", empty, large}) {
    SCOPED_TRACE(bad.string());
    const CliRun refused = Flash({"--model", "VI640", "--applet", bad.string()}, Dir());
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find(bad.string()), std::string::npos) << refused.err;
  }
  m_sim.Stop();
  EXPECT_EQ(m_sim.ReportValue("commands"), 0.0);
}

// Not on a terminal: a line per stage, in the order of the run, with the chip ID as soon as it
// is read; --quiet drops them; --verbose adds the monitor traffic.
TEST_F(CliDevice, ProgressLinesFollowTheRun) {
  const CliRun run = Flash({"--model", "VI640"}, Dir());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::size_t at = 0;
  for (const char* line : {": connect", ": identify", ": chip ID 0x270B0940", ": upload applet", ": unlock", ": write",
                           "write 100% 5001/5001 bytes", ": reset"}) {
    const std::size_t found = run.err.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << run.err;
    at = found;
  }

  const CliRun quiet = Flash({"-q", "--model", "VI640"}, Dir());
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");

  const CliRun verbose = Flash({"--model", "VI640", "--verbose"}, Dir());
  EXPECT_EQ(verbose.exitCode, 0);
  EXPECT_NE(verbose.err.find("> \"wFFFFF240,4#\""), std::string::npos) << verbose.err.substr(0, 2000);
  // The applet's mailbox, read whole after each Go.
  EXPECT_NE(verbose.err.find(" (20 bytes) [ok"), std::string::npos) << verbose.err.substr(0, 2000);
}

// Three devices at once, the second with a page that fails to program: the others still get the
// image, the run fails, and the summary names the failing device.
TEST(CliSeveralDevices, OneFailingDeviceStopsNoOther) {
  std::vector<std::unique_ptr<SimProcess>> sims;
  for (int i = 0; i < 3; ++i) {
    sims.push_back(std::make_unique<SimProcess>(CASTOREL_SIM_PATH));
    const std::vector<std::string> fault =
        i == 1 ? std::vector<std::string>{"--prog-error-page", "3"} : std::vector<std::string>{};
    ASSERT_TRUE(sims.back()->Start("sam7s256", fault)) << sims.back()->Error();
  }
  const fs::path dir = sims[0]->Folder() / "program";
  fs::create_directories(dir / "firmware");
  const std::vector<std::uint8_t> image = Pattern(40000, 29);
  WriteFileBytes(dir / "firmware" / "VI640_1_0_0.bin", image);
  const ChildOptions env{.environment = {
                             {"XDG_STATE_HOME", (dir / "state").string()},
                             {"CASTOREL_SAMBA_PORTS", sims[0]->Link().string() + ";" + sims[1]->Link().string() + ";" +
                                                          sims[2]->Link().string()},
                         }};
  const std::vector<std::string> args = {"--model", "VI640", "--dir", dir.string()};
  const auto flash = [&](std::vector<std::string> first, const ChildOptions& options) {
    first.insert(first.end(), args.begin(), args.end());
    return RunCastorel(first, options);
  };

  const CliRun all = flash({"flash", "--all"}, env);
  EXPECT_EQ(all.exitCode, 1) << all.out << all.err;
  std::vector<std::string> rows;
  for (std::size_t start = all.out.find("DEVICE"); start < all.out.size();) {
    const std::size_t end = all.out.find('\n', start);
    rows.push_back(all.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(rows.size(), 4u) << all.out;
  // Named by their paths, as a Linux user knows them.
  EXPECT_EQ(rows[1].rfind(sims[0]->Link().string() + "  0x270B0940  done", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind(sims[1]->Link().string() + "  0x270B0940  failed 0x", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3].rfind(sims[2]->Link().string() + "  0x270B0940  done", 0), 0u) << rows[3];
  EXPECT_NE(all.out.find("Device: " + sims[0]->Link().string() + "\n"), std::string::npos) << all.out;
  EXPECT_EQ(all.out.find("\\usb\\"), std::string::npos) << all.out;
  // The failed device's sentence and advice also on stderr, for a stdout that goes to a file;
  // the good devices' not.
  const std::string failed = "\n" + sims[1]->Link().string() + ": Programming failed: result 0x";
  EXPECT_NE(all.err.find(failed), std::string::npos) << all.err;
  EXPECT_EQ(all.err.find(sims[0]->Link().string() + ": Programming failed"), std::string::npos) << all.err;
  EXPECT_EQ(all.err.find(sims[0]->Link().string() + ": Firmware written"), std::string::npos) << all.err;
  EXPECT_EQ(all.out.find(failed), std::string::npos) << all.out;

  // The same devices by --port, with the JSON result.
  const CliRun ports = flash({"flash", "--json", "--port", sims[0]->Link().string(), "--port", sims[1]->Link().string(),
                              "--port", sims[2]->Link().string()},
                             env);
  EXPECT_EQ(ports.exitCode, 1);
  EXPECT_TRUE(MatchesOutputSchema(ports.out, "flash"));
  const nlohmann::json result = nlohmann::json::parse(ports.out);
  ASSERT_EQ(result["devices"].size(), 3u);
  EXPECT_EQ(result["devices"][0]["result"], "0x00000000");
  EXPECT_NE(result["devices"][1]["result"], "0x00000000");
  EXPECT_EQ(result["devices"][1]["result_name"], "applet_program_error");
  EXPECT_EQ(result["devices"][1]["port"], sims[1]->Link().string());
  EXPECT_EQ(result["devices"][2]["result"], "0x00000000");
  EXPECT_NE(ports.err.find(failed), std::string::npos) << ports.err;

  EXPECT_TRUE(FlashHolds(*sims[0], image));
  EXPECT_TRUE(FlashHolds(*sims[2], image));
  EXPECT_FALSE(FlashHolds(*sims[1], image));

  // One device found: still the summary that --all promises; a scan's name still works.
  ASSERT_TRUE(sims[0]->Start("sam7s256")) << sims[0]->Error();
  const ChildOptions one{.environment = {{"XDG_STATE_HOME", (dir / "state").string()},
                                         {"CASTOREL_SAMBA_PORTS", sims[0]->Link().string()}}};
  const CliRun single = flash({"flash", "--all"}, one);
  EXPECT_EQ(single.exitCode, 0) << single.out << single.err;
  EXPECT_NE(single.out.find("DEVICE"), std::string::npos) << single.out;
  EXPECT_NE(single.out.find("\n" + sims[0]->Link().string() + "  0x270B0940  done"), std::string::npos) << single.out;
  const CliRun byName = flash({"flash", "--port", "\\usb\\ARM0"}, one);
  EXPECT_EQ(byName.exitCode, 0) << byName.out << byName.err;
  EXPECT_NE(byName.out.find("Device: " + sims[0]->Link().string() + "\n"), std::string::npos) << byName.out;

  // Nothing attached: nothing to do.
  const ChildOptions absent{.environment = {{"CASTOREL_SAMBA_PORTS", (dir / "absent").string()}}};
  const CliRun none = flash({"flash", "--all"}, absent);
  EXPECT_EQ(none.exitCode, 3) << none.err;
  EXPECT_NE(none.err.find("No SAM-BA boot monitor found."), std::string::npos) << none.err;
  EXPECT_EQ(none.out, "");
  const CliRun noneJson = flash({"flash", "--all", "--json"}, absent);
  EXPECT_EQ(noneJson.exitCode, 3) << noneJson.err;
  EXPECT_EQ(noneJson.out, "{\"format\":2,\"devices\":[]}\n");
}

}  // namespace
}  // namespace castorel
