// castorel info, read, verify and flash --backup against castorel-sim: nothing but reads
// reaches the device, what info tells, files written whole or not at all, and a backup that
// puts the flash back as it was.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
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
using testing::MatchesOutputSchema;
using testing::ReadFileBytes;
using testing::RunCastorel;
using testing::SimProcess;
using testing::WriteFileBytes;
using Bytes = std::vector<std::uint8_t>;

// The step is fixed at 11, so two patterns can differ only through size and `first`. The fixture
// takes 3 and 5 for its older and current images to keep their bytes apart.
Bytes Pattern(std::size_t size, unsigned first) { return testing::SteppedBytes(size, 11, first); }

// Everything the commands sent, as the simulator executed it: reads only.
std::string WritingCommands(const SimProcess& sim) {
  std::string letters;
  for (const testing::TracedCommand& command : sim.Trace()) {
    if (std::string("WSOHG").find(command.letter) != std::string::npos) letters.push_back(command.letter);
  }
  return letters;
}

// Counts the R commands and also checks each one's length as it goes, so a caller that wants just
// the number still gets that rule checked. A length of 63 or 65 passes, 64 or 128 fails. EXPECT
// rather than ASSERT lets the count run on after a bad length.
std::size_t BlockReads(const SimProcess& sim) {
  std::size_t reads = 0;
  for (const testing::TracedCommand& command : sim.Trace()) {
    if (command.letter == 'R') {
      EXPECT_NE(command.value % 64, 0u) << "an R length on a multiple of 64";
      ++reads;
    }
  }
  return reads;
}

// No file at `file` and nothing else beside it in its folder but `keep`.
void ExpectNothingLeft(const fs::path& file, std::size_t keep = 0) {
  EXPECT_FALSE(fs::exists(file));
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, keep) << "a temporary file left beside " << file;
}

// Parsing runs without exceptions, so broken output is first reported with its text. A missing
// "format" reads as 0 and fails the comparison with 2. The value is returned by copy, and callers
// copy the device out of it as well, since the temporary ends with their statement.
nlohmann::json Json(const CliRun& run) {
  const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << run.out;
  EXPECT_EQ(json.value("format", 0), 2);
  return json;
}

class CliRead : public ::testing::Test {
 protected:
  // Builds a program folder with two VI640 images and the applet, all below the simulator's own
  // folder. `held.bin` has the same bytes as the 3.0.7 image, which is what lets info name the
  // flash contents and call them older than 3.1.2. The state folder is redirected too, so history
  // records land where a test can look for them.
  void SetUp() override {
    m_folder = m_sim.Folder() / "work";
    fs::create_directories(m_folder / "out");
    fs::create_directories(m_folder / "program" / "firmware");
    fs::create_directories(m_folder / "program" / "applets");
    fs::copy_file(CASTOREL_APPLET_PATH, m_folder / "program" / "applets" / "applet-flash-at91sam7s512.bin");
    WriteFileBytes(m_folder / "program" / "firmware" / "VI640_3_0_7.bin", m_older);
    WriteFileBytes(m_folder / "program" / "firmware" / "VI640_3_1_2.bin", m_current);
    WriteFileBytes(m_folder / "held.bin", m_older);
    m_env.environment["XDG_STATE_HOME"] = (m_folder / "state").string();
  }

  // `extra` is taken by value because the flash image option is appended to it. The file is
  // `held.bin`, so SetUp must have run. The result has to be asserted by the caller, as the later
  // commands need a running device.
  bool StartHolding(const std::string& chip, std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"--flash-image", (m_folder / "held.bin").string()});
    return m_sim.Start(chip, extra, true);
  }

  // The port goes in right after the subcommand: {"read", "f.bin"} becomes read --port LINK f.bin,
  // and `more` is added at the end. `arguments` must therefore hold at least the subcommand. Tests
  // that use --all, a different device or a wrapping program build their command line themselves.
  CliRun Run(std::vector<std::string> arguments, const std::vector<std::string>& more = {}) {
    arguments.insert(arguments.begin() + 1, {"--port", m_sim.Link().string()});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunCastorel(arguments, m_env, std::chrono::seconds(30));
  }
  std::vector<std::string> Dir() const { return {"--dir", (m_folder / "program").string()}; }

  SimProcess m_sim{CASTOREL_SIM_PATH};
  fs::path m_folder;
  ChildOptions m_env;
  // Size and first value both differ from those of the current image. Neither size is a multiple
  // of 64 or 256, so the images end inside a page, and flashing the current one also covers bytes
  // that lie past the end of this one.
  Bytes m_older = Pattern(70001, 3);
  Bytes m_current = Pattern(90001, 5);
};

TEST_F(CliRead, InfoReadAndVerifySendOnlyReadsAndLeaveTheFlashAsItWas) {
  struct Case {
    const char* chip;
    std::vector<std::string> extra;
  };
  // Covers both flash sizes, and the larger chip again with its regions locked, since locks guard
  // against writing and must not hinder a read.
  const Case cases[] = {{"sam7s256", {}}, {"sam7s512", {}}, {"sam7s512", {"--locked"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + (c.extra.empty() ? "" : " locked"));
    ASSERT_TRUE(StartHolding(c.chip, c.extra)) << m_sim.Error();
    const fs::path file = m_folder / "out" / "flash.bin";
    EXPECT_EQ(Run({"info"}, Dir()).exitCode, 0);
    const CliRun read = Run({"read", file.string()});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    const CliRun verify = Run({"verify", "--image", (m_folder / "held.bin").string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    // The trace and the dump are looked at after the stop, when all three commands have finished
    // and nothing can be added.
    m_sim.Stop();
    EXPECT_EQ(WritingCommands(m_sim), "") << "nothing written, uploaded or run";
    // Without this the empty list of writing commands would also pass if no command had reached
    // the flash at all.
    EXPECT_GT(BlockReads(m_sim), 0u);
    const Bytes dump = m_sim.Dump();
    EXPECT_EQ(ReadFileBytes(file), dump) << "the file is the whole flash";
    // Sized from the dump so that it fits both chips. On the sam7s256 that is 262144 bytes: 70001
    // of the image, then 192143 of 0xFF, the value of erased flash.
    Bytes expected(dump.size(), 0xFF);
    std::copy(m_older.begin(), m_older.end(), expected.begin());
    EXPECT_EQ(dump, expected) << "the flash unchanged";
    // The next case reads to the same path, and read refuses a file that exists unless --force is
    // given.
    fs::remove(file);
  }
}

TEST_F(CliRead, InfoTellsChipProtectionMonitorAndTheImageHeld) {
  // Security, locks and GPNVM bits are all set away from their defaults, so a field that is merely
  // left at zero or false cannot pass.
  ASSERT_TRUE(StartHolding("sam7s512", {"--gpnvm", "3", "--secure", "--locked"})) << m_sim.Error();
  const CliRun run = Run({"info", "--json"}, Dir());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(MatchesOutputSchema(run.out, "info"));
  const nlohmann::json device = Json(run).at("devices").at(0);
  EXPECT_EQ(device.at("port"), m_sim.Link().string());
  EXPECT_EQ(device.at("result_name"), "success");
  EXPECT_EQ(device.at("chip"), "AT91SAM7S512");
  EXPECT_EQ(device.at("chip_id"), "0x270B0A40");
  EXPECT_EQ(device.at("flash_controllers"), 2);
  EXPECT_EQ(device.at("monitor_version"), "v1.4 Nov 10 2004 14:46:41");
  EXPECT_EQ(device.at("security"), true);
  EXPECT_EQ(device.at("gpnvm").at("bits"), 3);
  // The expected list is 0 to 31. The 512 KB chip has two flash controllers with 16 lock regions
  // each, so the second controller's regions must be numbered on from 16 and not start again at 0.
  std::vector<int> all(32);
  for (int i = 0; i < 32; ++i) all[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(device.at("locked_regions").get<std::vector<int>>(), all) << "both controllers' lock bits";
  const nlohmann::json& contents = device.at("contents");
  EXPECT_EQ(contents.at("state"), "image");
  EXPECT_EQ(contents.at("images").at(0).at("name"), "VI640_3_0_7.bin");
  // The standing is relative to the newest VI640 image in the program folder: 3.0.7 is held while
  // 3.1.2 is there.
  EXPECT_EQ(contents.at("images").at(0).at("standing"), "older");
  // The image ends at 70001, so the other 454287 bytes of the 524288 must have been found to be
  // 0xFF.
  EXPECT_EQ(contents.at("rest_blank"), true);

  // The same device again without --json: the words a person reads must agree with the fields
  // checked above.
  const CliRun text = Run({"info"}, Dir());
  EXPECT_NE(text.out.find("VI640_3_0_7.bin (VI640 3.0.7, older than the current image)"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("security    on"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("0-31 (of 32)"), std::string::npos) << text.out;
}

// Monitors answer V# differently: every reply opens, and without a version line the chip ID is
// read a second time (the older way of getting in step), never otherwise.
TEST_F(CliRead, InfoReachesAMonitorWhateverItsVersionReply) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;  // --version-reply, C escapes; nothing: the ROM's own
    std::optional<std::string> shown;  // monitor_version; nothing: null
  };
  const std::string stock = "v1.4 Nov 10 2004 14:46:41";
  // The doubled backslashes pass the escapes to the simulator as text, to be turned into control
  // characters there. The version shown is the first line without its ending, whatever follows: a
  // reply of v1.4, line end, then a > prompt still gives v1.4.
  const Case cases[] = {
      {"the ROM's own", std::nullopt, stock},
      {"no version line", "none", std::nullopt},
      {"ended \\r\\n", stock + "\\r\\n", stock},
      {"ended \\n", "v1.4\\n", "v1.4"},
      {"ended \\r", "v1.4\\r", "v1.4"},
      {"an empty line after it", "v1.4\\n\\r\\n\\r", "v1.4"},
      {"another text", "SAM-BA Monitor 2.18\\n\\r", "SAM-BA Monitor 2.18"},
      {"a prompt after it", "v1.4\\n\\r>", "v1.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra{"--flash-image", (m_folder / "held.bin").string()};
    // Without a reply in the case the option is left out altogether, which differs from passing
    // "none".
    if (c.reply) extra.insert(extra.end(), {"--version-reply", *c.reply});
    ASSERT_TRUE(m_sim.Start("sam7s512", extra, true)) << m_sim.Error();
    const CliRun run = Run({"info", "--json"}, Dir());
    m_sim.Stop();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json device = Json(run).at("devices").at(0);
    EXPECT_EQ(device.at("chip_id"), "0x270B0A40");
    // Both arms are made JSON values so that the conditional has one type, and a missing version
    // is compared with an explicit null instead of an absent key.
    EXPECT_EQ(device.at("monitor_version"), c.shown ? nlohmann::json(*c.shown) : nlohmann::json(nullptr));
    EXPECT_EQ(device.at("contents").at("images").at(0).at("name"), "VI640_3_0_7.bin");
    // The first four command letters tell the two ways of opening apart: N, V and w are common to
    // both, and the fourth is V when a version line came and w when none did. A shorter trace
    // gives a shorter string and fails the comparison.
    std::string opening;
    for (const testing::TracedCommand& command : m_sim.Trace()) {
      if (opening.size() == 4) break;
      opening.push_back(command.letter);
    }
    EXPECT_EQ(opening, c.shown ? "NVwV" : "NVww") << "the second chip-ID read only without a version line";
    EXPECT_EQ(WritingCommands(m_sim), "");
  }
}

// A terminal program reading the port takes the device's answers: the device seems silent or
// out of step, and the tool names the program instead of advising a power cycle.
TEST_F(CliRead, AnotherProgramReadingThePortIsNamed) {
  ASSERT_TRUE(StartHolding("sam7s256")) << m_sim.Error();
  testing::ChildOptions options;
  // With its input on the simulator's port and its output thrown away, cat competes with the tool
  // for the bytes the device sends. It has to be running before the first command and stays so for
  // both.
  options.in = testing::Stream::ToFile(m_sim.Link());
  options.out = testing::Stream::Null();
  Child reader({"cat"}, options);
  // The text expected in the messages has the form cat (pid 1234), with the process ID of this
  // very child, so naming some other cat would fail.
  const std::string named = "cat (pid " + std::to_string(reader.Pid()) + ")";

  const CliRun info = Run({"info"}, Dir());
  EXPECT_EQ(info.exitCode, 1) << info.err;
  EXPECT_NE(info.err.find("takes the device's answers: " + named + ". Close it and try again."), std::string::npos)
      << info.err;
  // Advice to power-cycle would send the user the wrong way, as the other program would still be
  // reading afterwards.
  EXPECT_EQ(info.err.find("Switch the device off and on"), std::string::npos) << info.err;

  // The same named program must also turn up in the JSON of a command that would write, and the
  // trace below shows that flash gave up before its first write.
  const CliRun flash = Run({"flash", "--image", (m_folder / "held.bin").string(), "--json"}, Dir());
  EXPECT_EQ(flash.exitCode, 1) << flash.err;
  const nlohmann::json device = Json(flash).at("devices").at(0);
  EXPECT_NE(device.at("explanation").get<std::string>().find(named), std::string::npos) << device.dump();
  m_sim.Stop();
  EXPECT_EQ(WritingCommands(m_sim), "") << "nothing written to a device out of step";
}

TEST_F(CliRead, AForeignChipIsShownRawAndNothingMoreIsRead) {
  ASSERT_TRUE(m_sim.Start("sam7s256", {"--chip-id", "0x27280340"}, true)) << m_sim.Error();
  const CliRun run = Run({"info"}, Dir());
  EXPECT_EQ(run.exitCode, 1);
  // Results go to stdout and a refused chip gives none, so all of the text has to be on stderr.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("chip ID 0x27280340: not an AT91SAM7S256/512"), std::string::npos) << run.err;
  const CliRun json = Run({"info", "--json"}, Dir());
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_TRUE(MatchesOutputSchema(json.out, "info"));
  const nlohmann::json device = Json(json).at("devices").at(0);
  EXPECT_EQ(device.at("result_name"), "chip_not_accepted");
  EXPECT_EQ(device.at("chip_id"), "0x27280340");
  // The raw ID is still reported, while the name is null because no accepted chip matches it.
  EXPECT_TRUE(device.at("chip").is_null());
  EXPECT_FALSE(device.contains("contents")) << "nothing more of a foreign chip";
  EXPECT_NE(json.err.find("not an AT91SAM7S256/512"), std::string::npos) << "on stderr beside the JSON: " << json.err;
  m_sim.Stop();
  // Reading the chip ID uses the word command w, which is not counted here. Zero R commands
  // therefore means that both runs stopped at the ID.
  EXPECT_EQ(BlockReads(m_sim), 0u);
}

TEST_F(CliRead, ReadTakesTheWholeFlashOrItsFirstBytes) {
  ASSERT_TRUE(StartHolding("sam7s256")) << m_sim.Error();
  struct Case {
    const char* size;
    std::size_t bytes;
  };
  // An empty size stands for leaving --size out, which gives all 262144 bytes. 70001 ends exactly
  // with the image, 0x101 shows that hexadecimal is taken (257), and 64 asks for a multiple of 64,
  // a length that a single R command must not have.
  for (const Case& c : {Case{"", 0x40000}, Case{"70001", 70001}, Case{"0x101", 257}, Case{"64", 64}}) {
    SCOPED_TRACE(c.size);
    const fs::path file = m_folder / "out" / "part.bin";
    std::vector<std::string> arguments = {"read", "--json", file.string()};
    // Tests the first character, so the empty string skips the option. The insertion gives read
    // --size 64 --json FILE, to which Run then adds the port.
    if (*c.size) arguments.insert(arguments.begin() + 1, {"--size", c.size});
    const CliRun run = Run(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes bytes = ReadFileBytes(file);
    ASSERT_EQ(bytes.size(), c.bytes);
    // Built as the whole flash first and cut afterwards, so one calculation serves sizes below, at
    // and beyond the end of the image.
    Bytes expected(0x40000, 0xFF);
    std::copy(m_older.begin(), m_older.end(), expected.begin());
    expected.resize(c.bytes);
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(MatchesOutputSchema(run.out, "read"));
    const nlohmann::json device = Json(run).at("devices").at(0);
    EXPECT_EQ(device.at("file"), file.string());
    EXPECT_EQ(device.at("bytes"), c.bytes);
    // A SHA-256 digest is 32 bytes, which makes 64 hexadecimal digits.
    EXPECT_EQ(device.at("sha256").get<std::string>().size(), 64u);
    fs::remove(file);
  }
}

TEST_F(CliRead, BadInputsAreRefusedBeforeAnythingIsRead) {
  ASSERT_TRUE(StartHolding("sam7s256")) << m_sim.Error();
  const fs::path existing = m_folder / "out" / "existing.bin";
  WriteFileBytes(existing, {1, 2, 3});
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  // The two upper limits differ in what must be known. 524289 is one more than 0x80000 and too
  // large for either chip, while 0x40001 (262145) exceeds just the 256 KB chip connected here.
  // --force lets a file be replaced, but not a folder.
  const Case cases[] = {
      {{"read", existing.string()}, "exists; give --force"},
      {{"read", (m_folder / "out").string()}, "is a folder"},
      {{"read", "--force", (m_folder / "out").string()}, "is a folder"},
      {{"read", "--size", "0", "x.bin"}, "at least 1"},
      {{"read", "--size", "ten", "x.bin"}, "not a number"},
      {{"read", "--size", "524289", "x.bin"}, "largest flash"},
      {{"read", "--size", "0x40001", (m_folder / "out" / "x.bin").string()}, "262144 bytes of flash"},
      {{"verify", "--image", (m_folder / "held.bin").string(), "--model", "VI640"}, "excludes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const CliRun run = Run(c.arguments);
    // Exit code 2 marks a request that cannot be carried out as given, in contrast to 1 for a
    // device or a read that failed.
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // Checked before the forced read, which replaces these three bytes with 16.
  EXPECT_EQ(ReadFileBytes(existing), (Bytes{1, 2, 3}));
  const CliRun forced = Run({"read", "--force", "--size", "16", existing.string()});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(ReadFileBytes(existing).size(), 16u);
  m_sim.Stop();
  // The count covers every run of this test. The 16 forced bytes account for the one R, so none of
  // the refused requests, not even the one that depends on the chip's size, got as far as the
  // flash.
  EXPECT_EQ(BlockReads(m_sim), 1u) << "only the forced read reached the flash";
}

TEST_F(CliRead, AFailedReadLeavesNothingAtFileAndNoTemporaryFile) {
  const fs::path file = m_folder / "out" / "flash.bin";
  {
    SCOPED_TRACE("a full disk");
    ASSERT_TRUE(StartHolding("sam7s512")) << m_sim.Error();
    std::vector<std::string> command = testing::Castorel({"read", "--port", m_sim.Link().string(), file.string()});
    // prlimit stands in for the full disk: the file may grow to 100000 bytes, while the flash has
    // 524288, so writing fails partway. On Linux, crossing this limit also raises SIGXFSZ, whose
    // default is to kill the process, so an ordinary exit with code 1 shows that the signal does
    // not end the tool.
    command.insert(command.begin(), {"prlimit", "--fsize=100000"});
    const CliRun run = testing::RunProcess(command, m_env, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    ExpectNothingLeft(file);
    m_sim.Stop();
  }
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "a device that drops mid-read, --json" : "a device that drops mid-read");
    ASSERT_TRUE(StartHolding("sam7s512", {"--drop-after", "8"})) << m_sim.Error();
    const CliRun run = Run(json ? std::vector<std::string>{"read", "--json", file.string()}
                                : std::vector<std::string>{"read", file.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    ExpectNothingLeft(file);
    m_sim.Stop();
    // Why, and what to do, on stderr; stdout holds results only: none, or the JSON whole.
    const std::string failed = "castorel read: " + m_sim.Link().string() + ": ";
    // Searching backwards from position 0 can match only at the start, so this means that stderr
    // begins with the command and the port.
    EXPECT_EQ(run.err.rfind(failed, 0), 0u) << run.err;
    if (!json) {
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("Reconnect"), std::string::npos) << "the advice: " << run.err;
      continue;
    }
    EXPECT_TRUE(MatchesOutputSchema(run.out, "read"));
    const nlohmann::json device = Json(run).at("devices").at(0);
    EXPECT_NE(device.at("result_name"), "success");
    // No byte count may be given for a file that does not exist.
    EXPECT_FALSE(device.contains("bytes"));
    // The explanation is taken from the JSON and looked for on stderr, so the two cannot drift
    // apart in wording.
    EXPECT_NE(run.err.find(device.at("explanation").get<std::string>()), std::string::npos) << run.err;
  }
  {
    SCOPED_TRACE("Ctrl-C mid-read");
    ASSERT_TRUE(StartHolding("sam7s512", {"--realtime"})) << m_sim.Error();
    ChildOptions options = m_env;
    options.terminal = testing::TerminalSize{};
    Child child(testing::Castorel({"read", "--port", m_sim.Link().string(), file.string()}), options);
    // The signal must arrive while the read is under way. Waiting for the progress text makes sure
    // of that; a fixed delay might hit the start of the program or miss the read altogether.
    ASSERT_TRUE(
        child.WaitFor([&] { return child.Out().find(": read ") != std::string::npos; }, std::chrono::seconds(10)))
        << child.Out();
    child.Signal(SIGINT);
    const testing::ChildResult& result = child.Wait(std::chrono::seconds(10));
    // The process must end by the signal itself and not with an ordinary exit code, so that a
    // calling shell can tell it was interrupted.
    EXPECT_EQ(result.signal, SIGINT) << result.out;
    EXPECT_NE(result.out.find("nothing was written"), std::string::npos) << result.out;
    ExpectNothingLeft(file);
  }
  {
    SCOPED_TRACE("Ctrl-C mid-read with --json");
    ASSERT_TRUE(StartHolding("sam7s512", {"--realtime"})) << m_sim.Error();
    // The progress on the terminal tells when the read is under way; the JSON goes to a file.
    ChildOptions options = m_env;
    options.terminal = testing::TerminalSize{};
    // Placed in the work folder and not in `out`, where ExpectNothingLeft would count it as a
    // leftover.
    const fs::path json = m_folder / "read.json";
    options.out = testing::Stream::ToFile(json);
    Child child(testing::Castorel({"read", "--json", "--port", m_sim.Link().string(), file.string()}), options);
    ASSERT_TRUE(
        child.WaitFor([&] { return child.Out().find(": read ") != std::string::npos; }, std::chrono::seconds(10)))
        << child.Out();
    child.Signal(SIGINT);
    const testing::ChildResult& result = child.Wait(std::chrono::seconds(10));
    EXPECT_EQ(result.signal, SIGINT) << result.out;
    const std::vector<std::uint8_t> printed = ReadFileBytes(json);
    const std::string out(printed.begin(), printed.end());
    EXPECT_TRUE(MatchesOutputSchema(out, "read")) << out;
    const nlohmann::json parsed = nlohmann::json::parse(out, nullptr, false);
    // Falls back to an empty text if the output did not parse to an object or has no explanation,
    // so the check below fails with the output shown instead of an exception.
    const std::string explanation = parsed.is_object() ? parsed["devices"][0].value("explanation", "") : "";
    EXPECT_NE(explanation.find("The read was stopped before it finished; nothing was written to the device"),
              std::string::npos)
        << "a read is no update: " << out;
    ExpectNothingLeft(file);
  }
}

TEST_F(CliRead, VerifyCountsDifferingPagesAndTellsWhereTheyStart) {
  ASSERT_TRUE(StartHolding("sam7s256")) << m_sim.Error();
  Bytes lastPageOff = m_older;
  // Flips one bit of the last byte, at offset 70000. With pages of 256 bytes that is page 273,
  // which starts at 69888 and of which the image fills just 113 bytes, so the comparison must
  // include a partly filled last page.
  lastPageOff.back() ^= 0x01;
  WriteFileBytes(m_folder / "off.bin", lastPageOff);
  // 0x40001 bytes are one more than this chip's flash. Such an image could never match, so it is
  // refused with exit code 2 and not reported as a difference.
  WriteFileBytes(m_folder / "longer.bin", Pattern(0x40001, 3));
  const CliRun equal = Run({"verify", "--json", "--image", (m_folder / "held.bin").string()});
  EXPECT_EQ(equal.exitCode, 0) << equal.err;
  EXPECT_TRUE(MatchesOutputSchema(equal.out, "verify"));
  EXPECT_EQ(Json(equal).at("devices").at(0).at("comparison"), "equal");

  const CliRun differs = Run({"verify", "--json", "--image", (m_folder / "off.bin").string()});
  EXPECT_EQ(differs.exitCode, 1);
  EXPECT_TRUE(MatchesOutputSchema(differs.out, "verify"));
  const nlohmann::json device = Json(differs).at("devices").at(0);
  EXPECT_EQ(device.at("comparison"), "differs");
  // Result and comparison are separate: reading succeeded although the contents differ, and the
  // exit code of 1 comes from the comparison.
  EXPECT_EQ(device.at("result_name"), "success") << "the flash was read";
  EXPECT_EQ(device.at("differing_pages"), 1);
  EXPECT_EQ(device.at("first_difference"), m_older.size() - 1);

  const CliRun model = Run({"verify", "--model", "VI640"}, Dir());
  EXPECT_EQ(model.exitCode, 1) << "the current image is not what the device holds";
  EXPECT_NE(model.out.find("differs from"), std::string::npos) << model.out;

  const CliRun longer = Run({"verify", "--image", (m_folder / "longer.bin").string()});
  EXPECT_EQ(longer.exitCode, 2) << longer.err;
  m_sim.Stop();

  // The simulator is stopped, so the port no longer answers. The exit code is 1 as for differing
  // contents, and a script has to look at "comparison" to tell the two apart.
  const CliRun unread = Run({"verify", "--json", "--image", (m_folder / "held.bin").string()});
  EXPECT_EQ(unread.exitCode, 1);
  EXPECT_TRUE(MatchesOutputSchema(unread.out, "verify"));
  const nlohmann::json gone = Json(unread).at("devices").at(0);
  EXPECT_EQ(gone.at("comparison"), "could_not_read");
  EXPECT_NE(gone.at("result_name"), "success");
  EXPECT_FALSE(gone.at("explanation").get<std::string>().empty());
}

TEST_F(CliRead, ABackupPutsTheFlashBackAsItWas) {
  ASSERT_TRUE(StartHolding("sam7s256")) << m_sim.Error();
  const fs::path backup = m_folder / "out" / "before.bin";
  const CliRun flash = Run({"flash", "--model", "VI640", "--backup", backup.string(), "--json"}, Dir());
  ASSERT_EQ(flash.exitCode, 0) << flash.err;
  EXPECT_TRUE(MatchesOutputSchema(flash.out, "flash")) << "stdout is the JSON alone";
  EXPECT_EQ(Json(flash).at("devices").at(0).at("backup_file"), backup.string());
  const Bytes saved = ReadFileBytes(backup);
  // The backup is the whole flash of 262144 bytes, not just the 70001 of the image. The blank rest
  // is needed to put the flash back exactly.
  ASSERT_EQ(saved.size(), 0x40000u);
  EXPECT_TRUE(std::equal(m_older.begin(), m_older.end(), saved.begin()));
  // The history is read from the state folder set in `m_env`. The record of the run must name the
  // backup, so that it can be found again later.
  const nlohmann::json history = testing::HistoryJson(m_env);
  ASSERT_FALSE(history.is_discarded());
  const std::string text = history.dump();
  EXPECT_NE(text.find(backup.string()), std::string::npos) << text;

  // The backup is flashed like any other image. The 3.1.2 image reached up to byte 90000, so the
  // 20000 bytes from 70001 on must become 0xFF again as well; restoring the older image alone
  // would not prove that.
  const CliRun back = Run({"flash", "--image", backup.string()}, Dir());
  ASSERT_EQ(back.exitCode, 0) << back.err;
  m_sim.Stop();
  EXPECT_EQ(m_sim.Dump(), saved) << "byte-exact as at the start";
}

TEST_F(CliRead, ABackupThatCannotBeMadeWritesNothingToTheDevice) {
  ASSERT_TRUE(StartHolding("sam7s256")) << m_sim.Error();
  const fs::path existing = m_folder / "out" / "existing.bin";
  WriteFileBytes(existing, {1});
  const fs::path image = m_folder / "program" / "firmware" / "VI640_3_1_2.bin";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
  };
  // --force does not extend to backups: an existing file is refused with or without it. Naming the
  // image as the backup would overwrite what is about to be flashed, and a folder is accepted only
  // when several devices are backed up.
  const Case cases[] = {
      {"an existing PATH", {"--backup", existing.string()}, 2},
      {"an existing PATH with --force", {"--backup", existing.string(), "--force"}, 2},
      {"the image itself", {"--backup", image.string()}, 2},
      {"a folder for one device", {"--backup", (m_folder / "out").string()}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"flash", "--model", "VI640"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CliRun run = Run(arguments, Dir());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  }
  {
    SCOPED_TRACE("a PATH that cannot be written");
    std::vector<std::string> command =
        testing::Castorel({"flash", "--port", m_sim.Link().string(), "--model", "VI640", "--backup",
                           (m_folder / "out" / "b.bin").string(), "--dir", (m_folder / "program").string()});
    // The 1000 bytes allowed are far fewer than the 262144 of the backup, so saving it fails after
    // the device has been opened. The flash must then be left alone.
    command.insert(command.begin(), {"prlimit", "--fsize=1000"});
    const CliRun run = testing::RunProcess(command, m_env, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("could not be saved"), std::string::npos) << run.err;
  }
  {
    SCOPED_TRACE("a device that drops during the backup");
    // A second simulator under its own link name, so that `m_sim` keeps running and its trace,
    // checked at the end, covers the refused cases and the failed save.
    SimProcess dropping{CASTOREL_SIM_PATH, "ttyACM-drop"};
    ASSERT_TRUE(dropping.Start("sam7s256", {"--drop-after", "8"}, true)) << dropping.Error();
    const CliRun run =
        RunCastorel({"flash", "--port", dropping.Link().string(), "--model", "VI640", "--backup",
                     (m_folder / "out" / "dropped.bin").string(), "--dir", (m_folder / "program").string()},
                    m_env, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("could not be read; nothing was written to any device"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Reconnect"), std::string::npos) << "the advice on stderr: " << run.err;
    EXPECT_EQ(run.out.find("Backup:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Reconnect"), std::string::npos) << "stdout keeps the plan alone: " << run.out;
    // --json: the document still comes, the device not run and why.
    ASSERT_TRUE(dropping.Start("sam7s256", {"--drop-after", "8"}, true)) << dropping.Error();
    const CliRun json =
        RunCastorel({"flash", "--port", dropping.Link().string(), "--model", "VI640", "--json", "--backup",
                     (m_folder / "out" / "dropped.bin").string(), "--dir", (m_folder / "program").string()},
                    m_env, std::chrono::seconds(30));
    EXPECT_EQ(json.exitCode, 1) << json.err;
    EXPECT_TRUE(MatchesOutputSchema(json.out, "flash")) << json.out;
    const nlohmann::json device = nlohmann::json::parse(json.out, nullptr, false)["devices"][0];
    EXPECT_EQ(device["result_name"], "not_run") << json.out;
    // The expected text stops at the opening bracket because the reason inside it is not fixed
    // here.
    EXPECT_NE(device["backup_error"].get<std::string>().find("the backup of " + dropping.Link().string() +
                                                             " could not be read ("),
              std::string::npos)
        << json.out;
    dropping.Stop();
    EXPECT_EQ(WritingCommands(dropping), "");
    EXPECT_FALSE(fs::exists(m_folder / "out" / "dropped.bin"));
  }
  m_sim.Stop();
  EXPECT_EQ(WritingCommands(m_sim), "") << "no run";
  // The case that named the image as its own backup must not have changed the file.
  EXPECT_EQ(ReadFileBytes(image), m_current);
  EXPECT_FALSE(fs::exists(m_folder / "state" / "castorel" / "history.jsonl")) << "no run, no record";
}

TEST_F(CliRead, BackupsOfSeveralDevicesGoIntoAFolderOneFileEach) {
  SimProcess second{CASTOREL_SIM_PATH, "ttyACM-second"};
  ASSERT_TRUE(StartHolding("sam7s256")) << m_sim.Error();
  ASSERT_TRUE(second.Start("sam7s512")) << second.Error();
  ChildOptions options = m_env;
  // --all looks at the ports listed here, separated by semicolons, so the run finds the two
  // simulators and no real device. Run is not used because it would add --port.
  options.environment["CASTOREL_SAMBA_PORTS"] = m_sim.Link().string() + ";" + second.Link().string();
  const fs::path folder = m_folder / "out";
  const CliRun run = RunCastorel(
      {"flash", "--all", "--model", "VI640", "--backup", folder.string(), "--dir", (m_folder / "program").string()},
      options, std::chrono::seconds(60));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::uintmax_t> sizes;
  // The file names are not fixed by the test: it asks for the .bin ending, a part of the port's
  // name, and a line in the output for each file found.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_NE(run.out.find("Backup: " + entry.path().string() + " of "), std::string::npos)
        << "each backup named with the results: " << run.out;
    EXPECT_EQ(entry.path().extension(), ".bin");
    EXPECT_NE(entry.path().filename().string().find("ttyACM"), std::string::npos) << entry.path();
    sizes.push_back(fs::file_size(entry.path()));
  }
  // The order of a directory listing is unspecified. Sorted, the sizes must be 262144 and 524288,
  // one whole flash per chip, which also shows that neither backup replaced the other.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{0x40000, 0x80000}));
}

// Several devices, named by --port or found by --all, each by its path: a good device's lines
// on stdout, a failed one's with the explanation on stderr, and --json whole on stdout.
TEST_F(CliRead, InfoOfSeveralDevicesKeepsTheGoodOnStdoutAndTellsTheFailedOnStderr) {
  SimProcess second{CASTOREL_SIM_PATH, "ttyACM-second"};
  ASSERT_TRUE(StartHolding("sam7s512")) << m_sim.Error();
  const std::string first = m_sim.Link().string(), other = second.Link().string();
  ChildOptions options = m_env;
  options.environment["CASTOREL_SAMBA_PORTS"] = first + ";" + other;
  struct Case {
    const char* name;
    std::vector<std::string> ports;
  };
  // Both ways of choosing the devices must give the same output, so the checks below are shared.
  const Case cases[] = {{"--all", {"--all"}}, {"two --port", {"--port", first, "--port", other}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool json : {false, true}) {
      // The second device is unplugged while its flash is read.
      ASSERT_TRUE(second.Start("sam7s256", {"--drop-after", "8"})) << second.Error();
      std::vector<std::string> arguments = {"info", "--dir", (m_folder / "program").string()};
      arguments.insert(arguments.end(), c.ports.begin(), c.ports.end());
      if (json) arguments.push_back("--json");
      const CliRun run = RunCastorel(arguments, options, std::chrono::seconds(60));
      second.Stop();
      EXPECT_EQ(run.exitCode, 1) << run.err;
      const std::string failed = "castorel info: " + other + ": ";
      EXPECT_EQ(run.err.rfind(failed, 0), 0u) << run.err;
      EXPECT_EQ(run.err.find(first), std::string::npos) << "the good device is no error: " << run.err;
      if (!json) {
        // The output must begin with the good device's path and chip, with no heading or message
        // before them.
        EXPECT_EQ(run.out.rfind(first + "\n  chip        AT91SAM7S512", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("VI640_3_0_7.bin"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(other), std::string::npos) << "the failure is not on stdout: " << run.out;
        continue;
      }
      EXPECT_TRUE(MatchesOutputSchema(run.out, "info"));
      // Keyed by port so that the order of the devices does not matter. Two entries under one path
      // would collapse into one and fail the size check.
      std::map<std::string, nlohmann::json> byPort;
      // Kept in a variable because at() returns a reference into it. Looping directly over a
      // temporary would leave that reference dangling before C++23.
      const nlohmann::json output = Json(run);
      for (const nlohmann::json& device : output.at("devices")) byPort[device.at("port").get<std::string>()] = device;
      ASSERT_EQ(byPort.size(), 2u) << "each named by its path: " << run.out;
      ASSERT_TRUE(byPort.contains(first) && byPort.contains(other)) << run.out;
      EXPECT_EQ(byPort[first].at("result_name"), "success");
      // What was learned before the failure is still reported, beside a result that is not
      // success.
      EXPECT_EQ(byPort[other].at("chip"), "AT91SAM7S256") << "identified before it dropped";
      EXPECT_NE(byPort[other].at("result_name"), "success");
      EXPECT_NE(run.err.find(byPort[other].at("explanation").get<std::string>()), std::string::npos) << run.err;
    }
  }
}

// Nothing found: the JSON's empty list on stdout, or the words on stderr where a person reads them.
TEST_F(CliRead, InfoAllWithoutDevicesSaysSoOnStderrOrInAnEmptyList) {
  ChildOptions options = m_env;
  // The one port listed does not exist, so the search comes up empty whatever is plugged into the
  // machine running the test.
  options.environment["CASTOREL_SAMBA_PORTS"] = (m_folder / "absent").string();
  const CliRun text = RunCastorel({"info", "--all", "--dir", (m_folder / "program").string()}, options);
  // Finding no device has its own exit code, 3, apart from 1 for a failed device and 2 for a
  // refused request.
  EXPECT_EQ(text.exitCode, 3);
  EXPECT_EQ(text.out, "");
  EXPECT_NE(text.err.find("No SAM-BA boot monitor found."), std::string::npos) << text.err;
  const CliRun json = RunCastorel({"info", "--all", "--json", "--dir", (m_folder / "program").string()}, options);
  EXPECT_EQ(json.exitCode, 3);
  EXPECT_TRUE(MatchesOutputSchema(json.out, "info"));
  EXPECT_EQ(Json(json).at("devices"), nlohmann::json::array());
}

// The read's progress is redrawn in place only on a terminal known to move the cursor; any
// other terminal gets plain lines, and a log none.
TEST_F(CliRead, ReadProgressIsRedrawnOnlyWhereTheTerminalMovesTheCursor) {
  ASSERT_TRUE(StartHolding("sam7s256")) << m_sim.Error();
  struct Case {
    const char* name;
    bool terminal;
    std::optional<std::string> term;
    bool redrawn;
  };
  // The last row has a capable TERM but no terminal, so TERM alone must not switch the redrawing
  // on. An unset TERM counts as not capable.
  const Case cases[] = {{"xterm", true, "xterm-256color", true},
                        {"dumb", true, "dumb", false},
                        {"TERM unset", true, std::nullopt, false},
                        {"a pipe", false, "xterm-256color", false}};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name for each case, because the files stay and read would refuse to replace one.
    const fs::path file = m_folder / "out" / ("p" + std::to_string(number++) + ".bin");
    ChildOptions options = m_env;
    if (c.terminal) options.terminal = testing::TerminalSize{100, 40};
    if (c.term) {
      options.environment["TERM"] = *c.term;
    } else {
      // Has to be removed explicitly: a TERM inherited from the shell that runs the tests would
      // otherwise decide the outcome.
      options.unset.push_back("TERM");
    }
    const CliRun run = testing::RunProcess(testing::Castorel({"read", "--port", m_sim.Link().string(), file.string()}),
                                           options, std::chrono::seconds(30));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // On a terminal `out` holds everything it received, stderr too.
    const std::string& progress = c.terminal ? run.out : run.err;
    if (c.redrawn) {
      // Carriage return followed by the escape sequence that erases to the end of the line, which
      // is how a line is redrawn in place.
      EXPECT_NE(progress.find("\r\x1b[K"), std::string::npos) << progress;
    } else {
      EXPECT_EQ(progress.find('\x1b'), std::string::npos) << "no escape sequence: " << progress;
    }
    const bool shown = c.terminal;
    // Compares presence with expectation, so one line demands the final progress on a terminal and
    // forbids it in a pipe.
    EXPECT_EQ(progress.find(": read 100% 262144/262144 bytes") != std::string::npos, shown) << progress;
    if (shown && !c.redrawn) {
      std::size_t lines = 0;
      // Each progress line contains this text once, and the search resumes one character past the
      // last hit, so the count is the number of lines.
      for (std::size_t at = progress.find("/262144 bytes"); at != std::string::npos;
           at = progress.find("/262144 bytes", at + 1)) {
        ++lines;
      }
      // Steps of a tenth from 0% to 100% make at most 11 lines. The lower bound leaves room for
      // steps that are passed over when much arrives at once.
      EXPECT_GE(lines, 5u) << "about a line a tenth: " << progress;
      EXPECT_LE(lines, 11u) << "about a line a tenth: " << progress;
    }
  }
}

}  // namespace
}  // namespace castorel
