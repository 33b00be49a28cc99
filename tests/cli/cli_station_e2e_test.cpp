// castorel flash --wait and --watch against castorel-sim devices that come and go: a device that
// appears while the tool waits, a wait that runs out or is stopped, and station mode flashing
// each appearance once, in parallel, with its lines, its tally, its JSON Lines and its stop.

#include <fstream>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/cli/output_schema.h"
#include "tests/support/sim_process.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::ChildOptions;
using testing::CliRun;
using testing::FlashHolds;
using testing::MatchesOutputSchema;
using testing::RunCastorel;
using testing::SimProcess;
using testing::Stream;
using testing::WriteFileBytes;
using namespace std::chrono_literals;

// Runs the castorel executable against simulated devices and checks its exit code or ending
// signal, its stdout and stderr, the history it leaves and what the simulators end up holding. The
// fixture lays out a program folder and three simulators that are not started, whose links the
// tool is told to look at; a test makes a device appear by starting one of them, in most tests
// while the tool is already running. Station tests then poll the tool's output until the expected
// lines are there, send a signal and read the finished run from Wait. Each step waits for evidence
// of the one before it, so the order of starts, polls and signals is part of what is tested.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa", at 0 and at 1. The tests use it to tell a message said once from one repeated on
// a later scan. An empty part would match at every position and once more at the end.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A program folder with one VI640 image and the applet, a private history, and CASTOREL_SAMBA_PORTS
// naming the links of `m_sims`, none of which runs yet.
class CliStation : public ::testing::Test {
 protected:
  // Runs before each test, so no test sees another's history, images or links. Everything is in
  // place before a tool is started, and no simulator runs yet; a test that wants a device has to
  // start one.
  void SetUp() override {
    m_root = m_holder.Folder();
    m_dir = m_root / "program";
    fs::create_directories(m_dir / "firmware");
    fs::create_directories(m_dir / "applets");
    fs::copy_file(CASTOREL_APPLET_PATH, m_dir / "applets" / "applet-flash-at91sam7s512.bin");
    // The 5001 bytes do not end on a page boundary: with the chip's 256-byte pages they fill 19
    // pages (4864 bytes) and 137 bytes of a twentieth, so each good run covers a partly filled
    // last page.
    WriteFileBytes(m_dir / "firmware" / "VI640_2_0_0.bin", m_image);
    m_env.environment["XDG_STATE_HOME"] = (m_root / "state").string();
    std::string ports;
    // The links are known before any simulator runs, which lets the tool be told of ports that do
    // not exist yet. Each name is followed by a semicolon, the last one too. The numbered names
    // also let a test recognise a device in the name of a backup or a recording.
    for (int i = 0; i < 3; ++i) {
      m_sims.push_back(std::make_unique<SimProcess>(CASTOREL_SIM_PATH, "ttyACM-station" + std::to_string(i)));
      ports += m_sims.back()->Link().string() + ";";
    }
    m_env.environment["CASTOREL_SAMBA_PORTS"] = ports;
  }

  // Only builds the command line and runs nothing: the caller hands it to Child when it has to act
  // while the tool runs, or to RunProcess when the tool ends by itself. The options go after the
  // fixed arguments, in the order given.
  std::vector<std::string> Flash(std::vector<std::string> options) const {
    std::vector<std::string> args = testing::Castorel({"flash", "--model", "VI640", "--dir", m_dir.string()});
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }
  // Used to show that no history file was made at all, which an empty list of records would not
  // prove.
  fs::path History() const { return m_root / "state" / "castorel" / "history.jsonl"; }
  // Asks the tool itself through its history command. The records add up over all the runs of one
  // test, so a test that loops twice expects the sum of both rounds.
  nlohmann::json HistoryRecords() const { return testing::HistoryJson(m_env)["records"]; }

  // Declared first and therefore destroyed last, after the simulators and the settings that use
  // paths below its folder.
  SimProcess m_holder{CASTOREL_SIM_PATH};  // never started: its folder holds the program's
  fs::path m_root;
  fs::path m_dir;
  ChildOptions m_env;
  std::vector<std::unique_ptr<SimProcess>> m_sims;
  // Both the content of the image file that SetUp writes and the content FlashHolds expects in a
  // device afterwards, so the two cannot drift apart.
  std::vector<std::uint8_t> m_image = testing::SteppedBytes(5001, 17, 5);
};

// The device comes 2 s after the tool started waiting, by any scan and by its own port: it is
// flashed, and how to start update mode was said once.
TEST_F(CliStation, WaitFlashesTheDeviceThatComesLater) {
  SimProcess& sim = *m_sims[0];
  // Both rounds use the same simulator, so the device has to be gone when the second begins;
  // FlashHolds at the end of a round sees to that. Otherwise the second tool would find it at once
  // and there would be no wait to test.
  for (const bool byPort : {false, true}) {
    SCOPED_TRACE(byPort ? "--port" : "any");
    std::vector<std::string> options = {"--wait=30"};
    if (byPort) options.insert(options.end(), {"--port", sim.Link().string()});
    Child tool(Flash(options), m_env);
    std::this_thread::sleep_for(2s);
    // Shows that the tool is really waiting: one that gave up or took something else for a device
    // would have ended within these 2 s, long before its limit of 30.
    ASSERT_TRUE(tool.Running()) << tool.Err();
    ASSERT_TRUE(sim.Start("sam7s256")) << sim.Error();
    const CliRun& run = tool.Wait(60s);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.err, "update mode"), 1u) << run.err;
    EXPECT_NE(run.err.find(byPort ? "Waiting for " + sim.Link().string() + " to appear (up to 30 seconds)"
                                  : "Waiting for a device in its boot monitor (up to 30 seconds)"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(FlashHolds(sim, m_image));
  }
  // One record for each round; the time spent waiting adds none.
  EXPECT_EQ(HistoryRecords().size(), 2u);
}

// info --wait takes the same wait: the device that comes 2 s later is read, as --all would read
// it; the limit's end, a stop and a bad SECONDS end it as they end flash's.
TEST_F(CliStation, InfoWaitsForTheDeviceToo) {
  SimProcess& sim = *m_sims[0];
  const std::vector<std::string> info = {"info", "--dir", m_dir.string()};
  // The counterpart of Flash for the info command: it puts the fixed arguments first and returns a
  // command line without running it.
  const auto Info = [&](std::vector<std::string> options) {
    options.insert(options.begin(), info.begin(), info.end());
    return testing::Castorel(options);
  };
  Child tool(Info({"--wait=30", "--json"}), m_env);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(tool.Running()) << tool.Err();
  ASSERT_TRUE(sim.Start("sam7s256")) << sim.Error();
  const CliRun& run = tool.Wait(60s);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.err, "update mode"), 1u) << run.err;
  const nlohmann::json devices = nlohmann::json::parse(run.out, nullptr, false)["devices"];
  // Has to be an ASSERT, because the lines below index the first device and an empty array has
  // none.
  ASSERT_EQ(devices.size(), 1u) << run.out;
  EXPECT_EQ(devices[0]["port"], sim.Link().string());
  EXPECT_EQ(devices[0]["chip_id"], "0x270B0940");
  // The device has to go before the next runs: they expect to find nothing, and a simulator still
  // running would be read instead of letting the limit run out.
  sim.Stop();

  // The two limits also check the wording of the number: 0.5 is followed by "seconds", and 1 in
  // the next run by "second".
  const CliRun timedOut = testing::RunProcess(Info({"--wait=0.5"}), m_env, 30s);
  EXPECT_EQ(timedOut.exitCode, 3) << timedOut.err;
  EXPECT_NE(timedOut.err.find("castorel info: no SAM-BA boot monitor appeared within 0.5 seconds."), std::string::npos)
      << timedOut.err;
  const CliRun portTimedOut = testing::RunProcess(Info({"--wait=1", "--port", m_sims[1]->Link().string()}), m_env, 30s);
  EXPECT_EQ(portTimedOut.exitCode, 3) << portTimedOut.err;
  EXPECT_NE(portTimedOut.err.find(m_sims[1]->Link().string() + " did not appear within 1 second."), std::string::npos)
      << portTimedOut.err;
  // Refused as usage errors with exit 2, which keeps them apart from a valid wait that found
  // nothing and exits with 3.
  for (const char* bad : {"--wait=0", "--wait=-1", "--wait=later"}) {
    const CliRun usage = testing::RunProcess(Info({bad}), m_env, 30s);
    EXPECT_EQ(usage.exitCode, 2) << bad << ": " << usage.err;
    EXPECT_NE(usage.err.find("SECONDS must be a number of seconds above 0"), std::string::npos) << usage.err;
  }

  Child stopped(Info({"--wait"}), m_env);
  // These words appear once the tool is waiting. Sending the signal only after them makes sure
  // that it interrupts the wait and not the start of the program.
  ASSERT_TRUE(stopped.WaitFor([&] { return stopped.Err().find("gives up") != std::string::npos; }, 10s))
      << stopped.Err();
  const auto sent = std::chrono::steady_clock::now();
  stopped.Signal(SIGINT);
  const CliRun& end = stopped.Wait(10s);
  // The process is expected to die by the signal instead of exiting with a code, so whoever
  // started it can tell a stop from a failure.
  EXPECT_EQ(end.signal, SIGINT) << end.exitCode << end.err;
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
}

// None within the limit: exit 3 after about that long; Ctrl+C or SIGTERM while waiting: at once,
// by the signal; neither touched a device, so neither leaves a record.
TEST_F(CliStation, AWaitThatEndsWithoutADeviceLeavesNoRecord) {
  // The lower bound shows that the tool kept looking for the whole 1.5 s; the upper one leaves
  // room for starting the program and is still far below the 30 s after which the run would be
  // ended.
  const CliRun timedOut = testing::RunProcess(Flash({"--wait=1.5"}), m_env, 30s);
  EXPECT_EQ(timedOut.exitCode, 3) << timedOut.err;
  EXPECT_GE(timedOut.elapsed, 1.5s);
  EXPECT_LT(timedOut.elapsed, 5s);
  EXPECT_NE(timedOut.err.find("castorel flash: no SAM-BA boot monitor appeared within 1.5 seconds."), std::string::npos)
      << timedOut.err;

  // With --json a script still gets one complete document on stdout, with an empty list, and the
  // reason stays on stderr.
  const CliRun json = testing::RunProcess(Flash({"--wait=0.5", "--json"}), m_env, 30s);
  EXPECT_EQ(json.exitCode, 3) << json.err;
  EXPECT_EQ(json.out, "{\"format\":2,\"devices\":[]}\n") << "the JSON of --all finding none";

  const CliRun portTimedOut =
      testing::RunProcess(Flash({"--wait=1", "--port", m_sims[1]->Link().string()}), m_env, 30s);
  EXPECT_EQ(portTimedOut.exitCode, 3) << portTimedOut.err;
  EXPECT_NE(portTimedOut.err.find(m_sims[1]->Link().string() + " did not appear within 1 second."), std::string::npos)
      << portTimedOut.err;

  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    Child tool(Flash({"--wait"}), m_env);
    ASSERT_TRUE(tool.WaitFor([&] { return tool.Err().find("gives up") != std::string::npos; }, 10s)) << tool.Err();
    const auto sent = std::chrono::steady_clock::now();
    tool.Signal(signal);
    const CliRun& run = tool.Wait(10s);
    EXPECT_EQ(run.signal, signal) << run.exitCode << run.err;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  }
  // Covers all the runs above, the three timeouts and the two stops. The file itself is looked
  // for, as even an empty history would mean that something had been written.
  EXPECT_FALSE(fs::exists(History()));
}

TEST_F(CliStation, BadWaitsAndWatchesAreUsageErrors) {
  struct Case {
    std::vector<std::string> options;
    const char* message;
  };
  // The first four are values that --wait refuses; "inf" is among them because common number
  // parsing accepts it, so a check for "above 0" alone would let it through. The other four
  // combine --watch with options that choose devices or waiting in another way.
  const Case cases[] = {
      {{"--wait=0"}, "SECONDS must be a number of seconds above 0"},
      {{"--wait=-3"}, "SECONDS must be a number of seconds above 0"},
      {{"--wait=soon"}, "SECONDS must be a number of seconds above 0"},
      {{"--wait=inf"}, "SECONDS must be a number of seconds above 0"},
      {{"--watch", "--port", "/dev/null"}, "--port excludes --watch"},
      {{"--watch", "--all"}, "--all excludes --watch"},
      {{"--watch", "--wait"}, "--wait excludes --watch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front() + (c.options.size() > 1 ? " " + c.options[1] : ""));
    const CliRun run = testing::RunProcess(Flash(c.options), m_env, 30s);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(History()));
}

// One device, then two at once (one failing a page), the first unplugged and plugged in again:
// four runs, each appearance flashed once although every good device keeps its link, each line
// in the schema, and a summary that counts them.
TEST_F(CliStation, EachAppearanceIsFlashedOnce) {
  SimProcess& first = *m_sims[0];
  SimProcess& faulty = *m_sims[1];
  SimProcess& third = *m_sims[2];
  // The station runs before any device does, so the first device is an arrival as well and not
  // something found at the start.
  Child station(Flash({"--watch", "--json"}), m_env);
  // Counts the lines printed so far. Lines also counts a last line that has no newline yet, so
  // this serves for polling only; the contents are parsed later, from the output of the ended run.
  const auto lines = [&] { return Lines(station.Out()).size(); };
  ASSERT_TRUE(first.Start("sam7s256")) << first.Error();
  ASSERT_TRUE(station.WaitFor([&] { return lines() >= 1; }, 20s)) << station.Err();
  ASSERT_TRUE(faulty.Start("sam7s256", {"--prog-error-page", "3"})) << faulty.Error();
  ASSERT_TRUE(third.Start("sam7s256")) << third.Error();
  ASSERT_TRUE(station.WaitFor([&] { return lines() >= 3; }, 20s)) << station.Err();
  // Three scans more while all three stay attached.
  std::this_thread::sleep_for(1600ms);
  // Still three: a device that stays plugged in after its run, whether it succeeded or failed, is
  // not taken up again by later scans.
  EXPECT_EQ(lines(), 3u) << station.Out();
  EXPECT_TRUE(FlashHolds(first, m_image));  // unplugged
  // Gives the station time to notice that the device is gone. Were it started again between two
  // scans, its link would never have been missed and the station would see one long appearance
  // instead of two.
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(first.Start("sam7s256")) << first.Error();
  ASSERT_TRUE(station.WaitFor([&] { return lines() >= 4; }, 20s)) << station.Err();
  station.Signal(SIGINT);
  const CliRun& run = station.Wait(30s);
  EXPECT_EQ(run.exitCode, 1) << "a device failed: " << run.err;

  EXPECT_TRUE(MatchesOutputSchema(run.out, "station"));
  const std::vector<std::string> out = Lines(run.out);
  // Four runs and the summary. The ASSERT guards the fixed indexes used below, out[4] among them.
  ASSERT_EQ(out.size(), 5u) << run.out;
  std::vector<std::pair<std::string, std::string>> runs;
  for (std::size_t i = 0; i < 4; ++i) {
    const nlohmann::json device = nlohmann::json::parse(out[i]);
    ASSERT_EQ(device["devices"].size(), 1u) << out[i];
    runs.emplace_back(device["devices"][0]["port"], device["devices"][0]["result"]);
  }
  const std::string a = first.Link().string(), b = faulty.Link().string(), c = third.Link().string();
  const std::string success = "0x00000000";
  // This device was alone when it was flashed, so its line has to be the first; the fourth is just
  // as certain, as the second start came after three lines were out.
  EXPECT_EQ(runs[0], std::make_pair(a, success));
  // The two that came together end in either order; the page's programming error is 0x18.
  std::vector<std::pair<std::string, std::string>> together(runs.begin() + 1, runs.begin() + 3);
  std::vector<std::pair<std::string, std::string>> expected = {{b, "0x00000018"}, {c, success}};
  // Sorting both lists makes the comparison independent of which of the two runs ended first. The
  // pairs are ordered by port and then by result.
  std::sort(together.begin(), together.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(together, expected);
  EXPECT_EQ(runs[3], std::make_pair(a, success));
  const nlohmann::json summary = nlohmann::json::parse(out[4])["summary"];
  EXPECT_EQ(summary["devices"], 4);
  EXPECT_EQ(summary["done"], 3);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["interrupted"], 0);
  EXPECT_EQ(summary["stopped_by"], "SIGINT");
  EXPECT_NE(run.err.find(b + ": Programming failed"), std::string::npos) << "explained on stderr: " << run.err;

  EXPECT_TRUE(FlashHolds(first, m_image));
  EXPECT_TRUE(FlashHolds(third, m_image));
  // The count would be 2 if the station had flashed the device again on one of the scans during
  // which it stayed attached.
  EXPECT_EQ(third.ReportValue("resets"), 1.0) << "flashed once while it stayed";
  // The failed run is recorded like the others; the summary's 3 done and 1 failed make up the same
  // 4.
  EXPECT_EQ(HistoryRecords().size(), 4u);
}

// A device whose upload is damaged on its way fails the device's own check in station mode too:
// its line says so, it is not reset, and the same update run again completes it.
TEST_F(CliStation, ADamagedUploadFailsItsCheckAndTheDeviceWaitsForARerun) {
  SimProcess& sim = *m_sims[0];
  Child station(Flash({"--watch", "--json"}), m_env);
  ASSERT_TRUE(sim.Start("sam7s256", {"--corrupt-upload", "1"})) << sim.Error();
  // One line is enough to wait for, since only one device appears. The signal that follows finds
  // the station idle, so the exit code comes from the failed device and not from the stop.
  ASSERT_TRUE(station.WaitFor([&] { return !Lines(station.Out()).empty(); }, 20s)) << station.Err();
  station.Signal(SIGINT);
  const CliRun& run = station.Wait(30s);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const nlohmann::json device = nlohmann::json::parse(Lines(run.out).at(0))["devices"][0];
  EXPECT_EQ(device["result_name"], "device_differs");
  EXPECT_EQ(device["device_check"], "differs");
  EXPECT_EQ(device["reset"], "not sent");
  EXPECT_NE(run.err.find("the device holds different bytes than were sent"), std::string::npos) << run.err;

  // The simulator is not started again in between. The station did not reset the device, so it
  // still answers on the same port and an ordinary flash command can complete the update.
  const CliRun again = testing::RunProcess(Flash({"--port", sim.Link().string()}), m_env, 60s);
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_TRUE(FlashHolds(sim, m_image));
  // The count spans the simulator's whole run, the station's attempt and the rerun, so a reset by
  // the station would make it 2.
  EXPECT_EQ(sim.ReportValue("resets"), 1.0) << "reset by the rerun alone";
}

// --backup FOLDER: each device's flash saved to a file of its own before its run; a device whose
// backup fails (here its link drops during the read) is not written and has no record, its line
// says so, and the others go on.
TEST_F(CliStation, BackupsOneFilePerDeviceBeforeItsRun) {
  const fs::path folder = m_root / "backups";
  fs::create_directories(folder);
  // A file and a path that does not exist: both have to be refused at the start with exit 2,
  // before the station begins to watch.
  for (const fs::path& bad : {m_dir / "firmware" / "VI640_2_0_0.bin", m_root / "missing"}) {
    const CliRun run = testing::RunProcess(Flash({"--watch", "--backup", bad.string()}), m_env, 30s);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("with --watch it must be an existing folder"), std::string::npos) << run.err;
  }

  SimProcess& holding = *m_sims[0];
  SimProcess& dropping = *m_sims[1];
  // Differs from the image in length and pattern, so a backup taken after the write could not pass
  // for one taken before it.
  const std::vector<std::uint8_t> before = testing::SteppedBytes(3000, 5, 9);
  WriteFileBytes(m_root / "before.bin", before);
  for (const bool json : {true, false}) {
    SCOPED_TRACE(json ? "--json" : "text");
    // Empties the folder between the rounds, as each round expects to find exactly one file in it.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    std::vector<std::string> options = {"--watch", "--backup", folder.string()};
    if (json) options.push_back("--json");
    Child station(Flash(options), m_env);
    ASSERT_TRUE(holding.Start("sam7s256", {"--flash-image", (m_root / "before.bin").string()})) << holding.Error();
    ASSERT_TRUE(dropping.Start("sam7s256", {"--drop-after", "6"})) << dropping.Error();
    // Waits for both streams, because the device's line goes to stdout and the explanation to
    // stderr, and neither shows that the other has arrived. Stopping earlier could cut off the
    // very message that is checked.
    ASSERT_TRUE(station.WaitFor(
        [&] {
          return Lines(station.Out()).size() >= 2u &&
                 station.Err().find("nothing was written to it") != std::string::npos;
        },
        20s))
        << station.Out() << station.Err();
    station.Signal(SIGINT);
    const CliRun& run = station.Wait(30s);
    EXPECT_EQ(run.exitCode, 1) << "a device failed: " << run.err;
    EXPECT_NE(run.err.find("castorel flash: the backup of " + dropping.Link().string() +
                           " could not be read; nothing was written to it"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(FlashHolds(holding, m_image));
    // The simulator is stopped before its report is read, so that the page count is final.
    dropping.Stop();
    EXPECT_EQ(dropping.ReportValue("pages_programmed"), 0.0) << "no run after a failed backup";

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    // Also shows that the read that broke off leaves no partial file behind, which could later be
    // mistaken for a backup.
    ASSERT_EQ(files.size(), 1u) << "one backup, of the device that was written";
    const std::string name = files[0].filename().string();
    EXPECT_NE(name.find(holding.Link().filename().string() + ".bin"), std::string::npos) << name;
    EXPECT_EQ(name.find('/'), std::string::npos);
    const std::vector<std::uint8_t> saved = testing::ReadFileBytes(files[0]);
    // 0x40000 is 262144 bytes, the whole 256 KiB flash, and not just the part the new image will
    // cover. The ASSERT also keeps the comparison below inside the saved bytes.
    ASSERT_EQ(saved.size(), 0x40000u);
    // Compares the first 3000 bytes, the length of the prepared content; the rest of the backup is
    // checked by its size alone.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), saved.begin())) << "the flash as it was before the run";

    const std::vector<std::string> out = Lines(run.out);
    if (json) {
      EXPECT_TRUE(MatchesOutputSchema(run.out, "station"));
      ASSERT_EQ(out.size(), 3u) << "the two devices' lines and the summary: " << run.out;
      // Each device has its line: the one written, and the one whose backup failed, not run.
      nlohmann::json device, notRun;
      for (std::size_t i = 0; i < 2; ++i) {
        // The lines are sorted out by port, since the backup that fails and the run that succeeds
        // may end in either order. If neither line named the good device, the first variable would
        // stay null and the ASSERT below would stop the test.
        const nlohmann::json line = nlohmann::json::parse(out[i])["devices"][0];
        (line["port"] == holding.Link().string() ? device : notRun) = line;
      }
      ASSERT_FALSE(device.is_null()) << run.out;
      EXPECT_EQ(notRun["port"], dropping.Link().string()) << run.out;
      EXPECT_EQ(notRun["result_name"], "not_run");
      EXPECT_EQ(notRun["backup_error"], "the backup of " + dropping.Link().string() +
                                            " could not be read (the connection to the device was lost)")
          << run.out;
      EXPECT_NE(out[2].find("\"summary\""), std::string::npos) << out[2];
      EXPECT_EQ(device["backup_file"], files[0].string());
      // A SHA-256 is 32 bytes, written here as 64 hexadecimal digits.
      EXPECT_EQ(device["backup_sha256"].get<std::string>().size(), 64u);
      const nlohmann::json summary = nlohmann::json::parse(out[2])["summary"];
      EXPECT_EQ(summary["done"], 1);
      EXPECT_EQ(summary["failed"], 1);
    } else {
      ASSERT_EQ(out.size(), 3u) << "the two lines and the summary: " << run.out;
      // The two spaces on each side match the port as a column of its own; inside the message it
      // has single spaces around it.
      const auto failedLine = std::find_if(out.begin(), out.end(), [&](const std::string& line) {
        return line.find("  " + dropping.Link().string() + "  ") != std::string::npos;
      });
      ASSERT_NE(failedLine, out.end()) << run.out;
      // The dash stands where the lines of flashed devices show the chip ID.
      EXPECT_NE(failedLine->find("  -  VI640_2_0_0.bin  backup failed  restart not checked  "), std::string::npos)
          << *failedLine;
      EXPECT_NE(failedLine->find("s  the backup of " + dropping.Link().string() + " could not be read ("),
                std::string::npos)
          << "the line says why: " << *failedLine;
      EXPECT_NE(run.out.find(": 2 devices, 1 done, 1 failed, 0 interrupted."), std::string::npos) << run.out;
    }
  }
  // Two rounds with one written device each. The device whose backup failed shows up in the output
  // and in the summary, but never in the history.
  const nlohmann::json records = HistoryRecords();
  ASSERT_EQ(records.size(), 2u) << "one record a station, of the device that was written";
  for (const nlohmann::json& record : records) {
    EXPECT_EQ(record["port"], holding.Link().string());
    EXPECT_TRUE(record.contains("backup_file")) << record.dump();
  }
}

// --record FOLDER: each device that appears gets a recording of its own, named by time and port,
// that holds its backup's session and its run's, with the run's result as its last line.
TEST_F(CliStation, RecordsEachDeviceSessionIntoAFileOfItsOwn) {
  const fs::path backups = m_root / "backups";
  const fs::path recordings = m_root / "recordings";
  // Only the backup folder is created here, because --backup demands an existing one. The
  // recordings folder is left to the tool.
  fs::create_directories(backups);
  Child station(Flash({"--watch", "--backup", backups.string(), "--record", recordings.string()}), m_env);
  SimProcess& device = *m_sims[0];
  ASSERT_TRUE(device.Start("sam7s256")) << device.Error();
  ASSERT_TRUE(station.WaitFor([&] { return Lines(station.Out()).size() >= 1u; }, 20s)) << station.Err();
  station.Signal(SIGINT);
  const CliRun& run = station.Wait(30s);
  EXPECT_EQ(run.exitCode, 0) << run.err;

  std::vector<fs::path> files;
  // Iterating over a folder that does not exist would throw; with this check a missing folder
  // shows as a failed count of files instead.
  if (fs::is_directory(recordings)) {
    for (const auto& entry : fs::directory_iterator(recordings)) files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(name.ends_with("_" + device.Link().filename().string() + ".jsonl")) << name;
  std::vector<nlohmann::json> lines;
  std::ifstream in(files[0]);
  // Each line has to be a JSON document by itself: parse throws on anything else, which fails the
  // test.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front()["type"], "header");
  EXPECT_EQ(lines.front()["port"], device.Link().string());
  EXPECT_EQ(lines.front()["applet_sha256"].get<std::string>().size(), 64u);
  // The time is copied from the line itself, so any value passes, while comparing whole objects
  // still rejects a missing, an extra or a different field.
  EXPECT_EQ(lines.back(), (nlohmann::json{{"type", "end"}, {"t", lines.back()["t"]}, {"result", 0}}));
  std::size_t opens = 0;
  std::size_t hostBytes = 0;
  std::size_t deviceBytes = 0;
  // Adds up the traffic in each direction. The bytes are written as hexadecimal, two digits for
  // each, hence the halving: "80ff" counts as 2.
  for (const nlohmann::json& line : lines) {
    if (line["type"] == "event" && line["event"] == "open") ++opens;
    if (line["type"] != "data") continue;
    (line["dir"] == "h2d" ? hostBytes : deviceBytes) += line["hex"].get<std::string>().size() / 2;
  }
  EXPECT_EQ(opens, 2u) << "the backup's session and the run's";
  // At least, not exactly: besides the 262144 bytes of flash the total includes whatever else the
  // device answered.
  EXPECT_GE(deviceBytes, 0x40000u) << "the backup read the whole flash";
  EXPECT_GE(hostBytes, m_image.size()) << "the image went out";
}

// The restart column from the check itself, over castorel-sim's USB side: one device comes back
// as its model, one whose firmware never starts does not; each is flashed once although both
// simulators keep running. Under --require-restart the second counts as failed.
TEST_F(CliStation, TheRestartOfEachDevice) {
  fs::create_directories(m_root / "sys");
  fs::create_directories(m_root / "dev");
  m_env.environment["CASTOREL_SYSFS_ROOT"] = (m_root / "sys").string();
  m_env.environment["CASTOREL_DEVICE_DIR"] = (m_root / "dev").string();
  // Erasing the entry keeps the fixture from setting the list of ports, and unset keeps out one
  // inherited from the shell that runs the tests. Both are needed for the tool to find the devices
  // through the sysfs tree and the device folder.
  m_env.environment.erase("CASTOREL_SAMBA_PORTS");
  m_env.unset = {"CASTOREL_SAMBA_PORTS", "CASTOREL_VENDOR_ID", "CASTOREL_RESTART_TIMEOUT"};
  SimProcess& back = *m_sims[0];
  SimProcess& never = *m_sims[1];
  // Reports failure by its return value because the ASSERT macros work only in functions that
  // return void; the callers assert on the result.
  const auto StartUsb = [&](SimProcess& sim, const std::string& usbPath, std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"--usb-sysfs", (m_root / "sys").string(), "--usb-path", usbPath});
    if (!sim.Start("sam7s256", extra)) return false;
    const fs::path node = m_root / "dev" / sim.Link().filename();
    // is_symlink looks at the link itself and not at its target, so a link left from the first
    // round counts even while its simulator is stopped. Creating it a second time would throw.
    if (!fs::is_symlink(node)) fs::create_symlink(sim.Link(), node);
    return true;
  };
  // The tool reports the path in the device folder under which it found the port, not the
  // simulator's own link, so these are the names to look for in its output and records.
  const std::string backNode = (m_root / "dev" / back.Link().filename()).string();
  const std::string neverNode = (m_root / "dev" / never.Link().filename()).string();

  for (const bool json : {true, false}) {
    SCOPED_TRACE(json ? "--json" : "text, --require-restart");
    std::vector<std::string> options = {"--watch", "--restart-timeout", "2"};
    options.push_back(json ? "--json" : "--require-restart");
    Child station(Flash(options), m_env);
    ASSERT_TRUE(StartUsb(back, "1-1", {"--runtime-delay", "300"})) << back.Error();
    ASSERT_TRUE(StartUsb(never, "1-2", {"--runtime", "none"})) << never.Error();
    ASSERT_TRUE(station.WaitFor([&] { return Lines(station.Out()).size() >= 2; }, 30s))
        << station.Out() << station.Err();
    std::this_thread::sleep_for(1600ms);  // three scans more, both simulators still running
    station.Signal(SIGINT);
    const CliRun& run = station.Wait(30s);
    // The devices behave the same in both rounds; only --require-restart turns the restart that
    // was not seen into a failure and the exit code into 1.
    EXPECT_EQ(run.exitCode, json ? 0 : 1) << run.out << run.err;
    EXPECT_NE(run.err.find(neverNode + ": The device did not come back as a VI640 within 2.0 s"), std::string::npos)
        << run.err;
    // Nothing at all is said on stderr about the device that came back.
    EXPECT_EQ(run.err.find(backNode + ": "), std::string::npos) << run.err;
    EXPECT_TRUE(FlashHolds(back, m_image));
    EXPECT_TRUE(FlashHolds(never, m_image));
    // Each round starts the simulators afresh and their reports begin again, so the count is 1 in
    // both rounds.
    EXPECT_EQ(back.ReportValue("resets"), 1.0) << "flashed once";
    EXPECT_EQ(never.ReportValue("resets"), 1.0) << "flashed once";

    const std::vector<std::string> out = Lines(run.out);
    if (json) {
      EXPECT_TRUE(MatchesOutputSchema(run.out, "station"));
      ASSERT_EQ(out.size(), 3u) << run.out;
      for (std::size_t i = 0; i < 2; ++i) {
        const nlohmann::json device = nlohmann::json::parse(out[i])["devices"][0];
        if (device["port"] == backNode) {
          EXPECT_EQ(device["restart"], "confirmed") << out[i];
          EXPECT_EQ(device["restart_model"], "VI640");
          // A little under the 0.3 s that the device stays away, to leave room for when the watch
          // begins; the upper bound is the limit of 2 s.
          EXPECT_GE(device["restart_s"].get<double>(), 0.25);
          EXPECT_LT(device["restart_s"].get<double>(), 2.0);
        } else {
          EXPECT_EQ(device["port"], neverNode);
          EXPECT_EQ(device["restart"], "not seen") << out[i];
          EXPECT_TRUE(device["restart_model"].is_null());
          EXPECT_DOUBLE_EQ(device["restart_s"].get<double>(), 2.0) << "--restart-timeout's limit";
        }
        // Holds for the device that was not seen again as well: the result speaks of the write,
        // and the restart has fields of its own.
        EXPECT_EQ(device["result"], "0x00000000");
      }
      const nlohmann::json summary = nlohmann::json::parse(out[2])["summary"];
      EXPECT_EQ(summary["done"], 2);
      EXPECT_EQ(summary["failed"], 0);
    } else {
      ASSERT_EQ(out.size(), 3u) << run.out;
      EXPECT_NE(run.out.find("  " + backNode + "  0x270B0940  VI640_2_0_0.bin  done  restart confirmed  "),
                std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find("  " + neverNode + "  0x270B0940  VI640_2_0_0.bin  done  restart not seen  "),
                std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find(": 2 devices, 1 done, 1 failed, 0 interrupted."), std::string::npos) << run.out;
    }
  }
  const nlohmann::json records = HistoryRecords();
  // Two rounds with two devices each. A restart that was not seen keeps no run out of the history.
  ASSERT_EQ(records.size(), 4u);
  for (const nlohmann::json& record : records) {
    EXPECT_EQ(record["restart"], record["port"] == backNode ? "confirmed" : "not seen") << record.dump();
  }

  // A port with no USB identity cannot show its restart: under --require-restart it is told of
  // and left alone.
  SimProcess& pty = *m_sims[2];
  m_env.environment["CASTOREL_SAMBA_PORTS"] = pty.Link().string();
  // The list of ports has to leave the unset names here, as this last station is given one again.
  m_env.unset = {"CASTOREL_VENDOR_ID", "CASTOREL_RESTART_TIMEOUT"};
  Child station(Flash({"--watch", "--require-restart"}), m_env);
  ASSERT_TRUE(pty.Start("sam7s256")) << pty.Error();
  ASSERT_TRUE(
      station.WaitFor([&] { return station.Err().find("is no port of a USB device") != std::string::npos; }, 10s))
      << station.Err();
  station.Signal(SIGTERM);
  const CliRun& run = station.Wait(30s);
  // A port that was refused is neither a run nor a failure, so the stop ends with 0 although
  // --require-restart was asked for.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Count(run.err, "is no port of a USB device"), 1u) << "once per appearance: " << run.err;
  pty.Stop();
  EXPECT_EQ(pty.ReportValue("pages_programmed"), 0.0);
  EXPECT_EQ(HistoryRecords().size(), 4u);
}

// On a terminal the tally line is kept current; stdout, here a file, gets a plain line per
// device. A stop with nothing in progress is no failure.
TEST_F(CliStation, TextLinesAndTheTally) {
  SimProcess& sim = *m_sims[0];
  const fs::path log = m_root / "station.log";
  ChildOptions options = m_env;
  // With a terminal attached, Out() returns what the terminal shows, while stdout goes to the log
  // file. That lets the test look at the tally and at the plain lines separately.
  options.terminal = testing::TerminalSize{120, 40};
  options.out = Stream::ToFile(log);
  options.environment["TERM"] = "xterm-256color";
  // Keeps an inherited width out of the run, so the 120 columns set above are the only ones it is
  // told of.
  options.unset = {"COLUMNS"};
  Child station(Flash({"--watch"}), options);
  ASSERT_TRUE(station.WaitFor([&] { return station.Out().find("0 in progress, 0 waiting") != std::string::npos; }, 10s))
      << station.Out();
  ASSERT_TRUE(sim.Start("sam7s256")) << sim.Error();
  // The simulator keeps running after its run, and the tally then shows it as waiting: the count
  // goes from 0 to 1 along with the one done.
  ASSERT_TRUE(station.WaitFor(
      [&] { return station.Out().find("Station: 1 done, 0 failed, 0 in progress, 1 waiting") != std::string::npos; },
      20s))
      << station.Out();
  station.Signal(SIGTERM);
  const CliRun& run = station.Wait(30s);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(log);
  const std::vector<std::string> lines = Lines(std::string(bytes.begin(), bytes.end()));
  // One line for the device and one for the stop. The tally was redrawn several times, but none of
  // it may reach the file.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("  " + sim.Link().string() + "  0x270B0940  VI640_2_0_0.bin  done  restart not checked  "),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << "no terminal codes in the log";
  EXPECT_NE(lines[1].find("Station stopped by SIGTERM after "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(": 1 device, 1 done, 0 failed, 0 interrupted."), std::string::npos) << lines[1];
  EXPECT_TRUE(FlashHolds(sim, m_image));
}

// A stop while a device is being written: it reaches its safe stop, is reported and recorded as
// interrupted, and the summary follows; exit 1.
TEST_F(CliStation, AStopMidRunEndsWithTheInterruptedRecord) {
  // About twelve times the fixture's 5001 bytes, so that over the slow link the write is still
  // going on when the signal comes.
  WriteFileBytes(m_dir / "firmware" / "VI640_2_0_1.bin", testing::SteppedBytes(60000, 7, 1));
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    SimProcess& sim = *m_sims[0];
    Child station(Flash({"--watch"}), m_env);
    ASSERT_TRUE(sim.Start("sam7s256", {"--realtime", "--link-rate", "8000"})) << sim.Error();
    std::this_thread::sleep_for(2500ms);
    station.Signal(signal);
    const CliRun& run = station.Wait(30s);
    // The exit code is 1 although the summary counts no failure: an interrupted device leaves the
    // work undone as well.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("  interrupted  restart not checked"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("Station stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM")),
              std::string::npos);
    EXPECT_NE(run.out.find(": 1 device, 0 done, 0 failed, 1 interrupted."), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("stopping after the block in flight"), std::string::npos) << run.err;
    // The device has to disappear before the next round, whose station must see it arrive and
    // whose simulator starts anew.
    sim.Stop();
  }
  const nlohmann::json records = HistoryRecords();
  ASSERT_EQ(records.size(), 2u);
  for (const nlohmann::json& record : records) EXPECT_EQ(record["result_name"], "interrupted") << record.dump();
}

// A second signal does not wait for the block in flight: the run is recorded as abandoned and
// the tool ends by the signal. The link is slow enough for the block to take seconds, and fast
// enough for the applet's upload to go out within the client's reply time.
TEST_F(CliStation, ASecondStopAbandonsTheRunsInProgress) {
  WriteFileBytes(m_dir / "firmware" / "VI640_2_0_1.bin", testing::SteppedBytes(60000, 7, 1));
  SimProcess& sim = *m_sims[0];
  Child station(Flash({"--watch"}), m_env);
  ASSERT_TRUE(sim.Start("sam7s256", {"--realtime", "--link-rate", "5000"})) << sim.Error();
  std::this_thread::sleep_for(3s);
  station.Signal(SIGINT);
  // The second signal must not be sent before the first has been acted on: two equal signals
  // pending at once may be delivered as one, and the tool would then see a single stop.
  ASSERT_TRUE(station.WaitFor(
      [&] { return station.Err().find("stopping after the block in flight") != std::string::npos; }, 5s))
      << station.Err();
  station.Signal(SIGINT);
  const CliRun& run = station.Wait(30s);
  EXPECT_EQ(run.signal, SIGINT) << run.exitCode << run.err;
  EXPECT_NE(run.err.find("abandoned by a second Ctrl+C. Left in the middle of a block: " + sim.Link().string()),
            std::string::npos)
      << run.err;
  // The result has the same name as after a single stop; only the explanation tells that the run
  // was left in the middle of a block.
  const nlohmann::json records = HistoryRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["result_name"], "interrupted");
  EXPECT_NE(records[0]["explanation"].get<std::string>().find("abandoned in the middle of a block"), std::string::npos);
}

// A history whose file system does not answer (a helper that stalls) holds up neither the next
// device's line nor the stops: the records are written beside the station, and a second Ctrl+C
// ends the tool at once, with the JSON document whole.
TEST_F(CliStation, AFrozenHistoryHoldsUpNoLineAndNoStop) {
  // Far longer than any bound below, so a station that waited for a record to be written would
  // miss them clearly.
  m_env.environment["CASTOREL_TEST_HISTORY_STALL_S"] = "30";
  WriteFileBytes(m_dir / "firmware" / "VI640_2_0_1.bin", testing::SteppedBytes(60000, 7, 1));
  SimProcess& first = *m_sims[0];
  SimProcess& second = *m_sims[1];
  SimProcess& slow = *m_sims[2];
  Child station(Flash({"--watch", "--json"}), m_env);
  const auto lines = [&] { return Lines(station.Out()).size(); };
  ASSERT_TRUE(first.Start("sam7s256")) << first.Error();
  ASSERT_TRUE(station.WaitFor([&] { return lines() >= 1; }, 20s)) << station.Err();
  // The clock starts once the first device's line is out and its record is due. The 4 s cover the
  // start of the simulator, its detection and its whole run.
  const auto secondStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(second.Start("sam7s256")) << second.Error();
  ASSERT_TRUE(station.WaitFor([&] { return lines() >= 2; }, 20s)) << station.Err();
  EXPECT_LT(std::chrono::steady_clock::now() - secondStart, 4s) << "the first record held the station up";

  ASSERT_TRUE(slow.Start("sam7s256", {"--realtime", "--link-rate", "5000"})) << slow.Error();
  std::this_thread::sleep_for(3s);
  station.Signal(SIGINT);
  ASSERT_TRUE(station.WaitFor(
      [&] { return station.Err().find("stopping after the block in flight") != std::string::npos; }, 3s))
      << station.Err();
  // Measures from the second signal alone, as the first one is allowed to wait for the block in
  // flight. Two seconds are far less than the stalled history would take.
  const auto secondStop = std::chrono::steady_clock::now();
  station.Signal(SIGINT);
  const CliRun& run = station.Wait(30s);
  EXPECT_LT(std::chrono::steady_clock::now() - secondStop, 2s) << "the second Ctrl+C waited: " << run.err;
  EXPECT_EQ(run.signal, SIGINT) << run.exitCode << run.err;

  EXPECT_TRUE(MatchesOutputSchema(run.out, "station")) << run.out;
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 4u) << "two finished devices, the abandoned one, the summary: " << run.out;
  // The third line has to be the slow device: the lines of the other two were waited for before it
  // was started.
  const nlohmann::json abandoned = nlohmann::json::parse(out[2])["devices"][0];
  EXPECT_EQ(abandoned["port"], slow.Link().string());
  EXPECT_EQ(abandoned["result_name"], "interrupted");
  const nlohmann::json summary = nlohmann::json::parse(out[3])["summary"];
  EXPECT_EQ(summary["done"], 2);
  EXPECT_EQ(summary["interrupted"], 1);
  EXPECT_EQ(summary["stopped_by"], "SIGINT");
}

// flash --port with --json: a second Ctrl+C still prints the document, each device as it stands.
TEST_F(CliStation, ASecondStopStillPrintsTheFlashJson) {
  WriteFileBytes(m_dir / "firmware" / "VI640_2_0_1.bin", testing::SteppedBytes(60000, 7, 1));
  SimProcess& sim = *m_sims[0];
  // Started before the tool, unlike in the station tests, because without --wait the port has to
  // be there already.
  ASSERT_TRUE(sim.Start("sam7s256", {"--realtime", "--link-rate", "5000"})) << sim.Error();
  Child flash(Flash({"--port", sim.Link().string(), "--json"}), m_env);
  std::this_thread::sleep_for(3s);
  flash.Signal(SIGINT);
  ASSERT_TRUE(
      flash.WaitFor([&] { return flash.Err().find("stopping after the block in flight") != std::string::npos; }, 5s))
      << flash.Err();
  flash.Signal(SIGINT);
  const CliRun& run = flash.Wait(30s);
  // Ending by the signal and printing a whole document have to go together: the JSON must be out
  // before the process lets the signal end it.
  EXPECT_EQ(run.signal, SIGINT) << run.exitCode << run.err;
  EXPECT_TRUE(MatchesOutputSchema(run.out, "flash")) << run.out;
  const nlohmann::json device = nlohmann::json::parse(run.out, nullptr, false)["devices"][0];
  EXPECT_EQ(device["port"], sim.Link().string()) << run.out;
  EXPECT_EQ(device["result_name"], "interrupted");
}

}  // namespace
}  // namespace castorel
