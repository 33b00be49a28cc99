// castorel flash and history against what users and scripts hand them: closed standard
// streams, terminals of every width, terminals named as ports, FIFOs and devices as the
// history, the same device named twice, and a signal part-way through a run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "samba/programming_errors.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/sim_process.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;
using testing::Castorel;
using testing::ChildOptions;
using testing::CliRun;
using testing::FlashHolds;
using testing::RunCastorel;
using testing::SimProcess;
using testing::Stream;
using testing::TerminalSize;
using testing::WriteFileBytes;
using namespace std::chrono_literals;

// This file's images, distinct from other files' by where their bytes start.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned step) { return testing::SteppedBytes(size, step, 3); }

// A terminal as far as the progress board drives it: printable characters, CR, LF, cursor up,
// erase line and erase below; a character past the last column wraps, which is noted.
class Screen {
 public:
  explicit Screen(std::size_t width) : m_width(width), m_lines(1) {}

  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\r') {
        m_column = 0;
      } else if (c == '\n') {
        Down();
      } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
        if (end == bytes.size()) break;
        Control(bytes[end], bytes.substr(i + 2, end - i - 2));
        i = end;
      } else if (static_cast<unsigned char>(c) >= 0x20) {
        if (m_column == m_width) {
          ++m_wraps;
          m_column = 0;
          Down();
        }
        std::string& line = m_lines[m_row];
        if (line.size() <= m_column) line.resize(m_column + 1, ' ');
        line[m_column++] = c;
      }
    }
  }

  // The lines holding more than blanks.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const std::string& line : m_lines) {
      if (line.find_first_not_of(' ') != std::string::npos)
        out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    return out;
  }
  int Wraps() const { return m_wraps; }

 private:
  void Down() {
    if (++m_row == m_lines.size()) m_lines.emplace_back();
  }
  void Control(char command, const std::string& parameter) {
    const std::size_t count = parameter.empty() ? 1 : std::stoul(parameter);
    if (command == 'A') m_row = m_row >= count ? m_row - count : 0;
    if (command == 'K' || command == 'J') m_lines[m_row].resize(std::min(m_lines[m_row].size(), m_column));
    if (command == 'J') m_lines.resize(m_row + 1);
    if (command == 'K' && parameter == "2") m_lines[m_row].clear();
  }

  std::size_t m_width;
  std::vector<std::string> m_lines;
  std::size_t m_row = 0;
  std::size_t m_column = 0;
  int m_wraps = 0;
};

// Simulated VI640s and a program folder with one image; a private history.
class CliTerminals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sim.Start("sam7s256")) << m_sim.Error();
    m_dir = m_sim.Folder() / "program";
    fs::create_directories(m_dir / "firmware");
    WriteFileBytes(m_dir / "firmware" / "VI640_2_0_0.bin", m_image);
    m_state = m_sim.Folder() / "state";
    m_env.environment["XDG_STATE_HOME"] = m_state.string();
  }

  std::vector<std::string> ArgList(const std::vector<const SimProcess*>& sims) const {
    std::vector<std::string> args{"flash"};
    for (const SimProcess* sim : sims) {
      args.push_back("--port");
      args.push_back(sim->Link().string());
    }
    for (const char* word : {"--model", "VI640", "--dir"}) args.push_back(word);
    args.push_back(m_dir.string());
    return args;
  }
  // The tool with a terminal of `columns` x 40 as its controlling terminal and its stdin and
  // stderr; stdout goes to `stdoutFile` (the terminal too when empty). `out` of the result holds
  // everything the terminal received. The terminal's type is `term`, TERM unset when nullopt.
  CliRun InTerminal(const std::vector<std::string>& arguments, unsigned short columns,
                    const std::string& stdoutFile = "", std::optional<std::string> term = "xterm-256color",
                    const std::map<std::string, std::string>& environment = {}) const {
    ChildOptions options = m_env;
    options.terminal = TerminalSize{columns, 40};
    if (!stdoutFile.empty()) options.out = Stream::ToFile(stdoutFile);
    options.unset = {"COLUMNS"};
    if (term) {
      options.environment["TERM"] = *term;
    } else {
      options.unset.push_back("TERM");
    }
    for (const auto& [name, value] : environment) options.environment[name] = value;
    return testing::RunProcess(Castorel(arguments), options, 60s);
  }

  SimProcess m_sim{CASTOREL_SIM_PATH};
  fs::path m_dir;
  fs::path m_state;
  ChildOptions m_env;
  std::vector<std::uint8_t> m_image = Pattern(120000, 11);
};

// Two devices on terminals of several widths: no row ever reaches the margin, and after the run
// the screen holds exactly one finished row per device. Too narrow a terminal gets stage lines.
TEST_F(CliTerminals, TheBoardFitsEveryWidthAndLeavesNoStaleRows) {
  // Wide enough for the whole row, however long the temporary folder makes the links' names.
  const auto wide = static_cast<unsigned short>(std::max<std::size_t>(
      120, fs::temp_directory_path().string().size() + std::size("/castorel-sim-XXXXXX/ttyACM-simA") + 100));
  for (const unsigned short columns : std::initializer_list<unsigned short>{24, 40, 60, 80, wide}) {
    SCOPED_TRACE(columns);
    // Slowed, so that the board is redrawn while the bytes go in.
    // Names that differ only in their last letter: however far a row shortens a name, the two
    // rows must still tell the devices apart.
    SimProcess first{CASTOREL_SIM_PATH, "ttyACM-simA"}, second{CASTOREL_SIM_PATH, "ttyACM-simB"};
    ASSERT_TRUE(first.Start("sam7s256", {"--link-rate", "400000"})) << first.Error();
    ASSERT_TRUE(second.Start("sam7s256", {"--link-rate", "400000"})) << second.Error();
    const CliRun run = InTerminal(ArgList({&first, &second}), columns, (m_sim.Folder() / "out.txt").string());
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(FlashHolds(first, m_image));
    EXPECT_TRUE(FlashHolds(second, m_image));
    Screen screen(static_cast<std::size_t>(columns));
    screen.Feed(run.out);
    if (columns < 29) {
      EXPECT_NE(run.out.find(": write 100% 120000/120000 bytes"), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no redrawing";
      continue;
    }
    EXPECT_EQ(screen.Wraps(), 0) << run.out;
    const std::vector<std::string> lines = screen.Lines();
    ASSERT_EQ(lines.size(), 2u) << run.out;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_NE(lines[i].find("done"), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find("100%"), std::string::npos) << lines[i];
      EXPECT_LT(lines[i].size(), static_cast<std::size_t>(columns)) << lines[i];
    }
    EXPECT_NE(lines[0], lines[1]);
    if (columns == wide) {
      EXPECT_NE(lines[0].find(first.Link().string()), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("0x270B0940"), std::string::npos) << lines[0];
    }
  }
}

// Help on a terminal fits its width as the other prose does, down to one too narrow for the
// options' column; into a file it keeps CLI11's lines whole.
TEST_F(CliTerminals, HelpWrapsToTheTerminal) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"help", "flash"}}) {
    for (const unsigned short columns : std::initializer_list<unsigned short>{40, 80, 132}) {
      SCOPED_TRACE(arguments.back() + " @" + std::to_string(columns));
      const CliRun run = InTerminal(arguments, columns);
      ASSERT_EQ(run.exitCode, 0) << run.out;
      Screen screen(columns);
      screen.Feed(run.out);
      EXPECT_EQ(screen.Wraps(), 0) << run.out;
      for (const std::string& line : screen.Lines()) EXPECT_LT(line.size(), std::size_t{columns}) << line;
      EXPECT_NE(run.out.find(arguments.size() == 1 ? "history" : "--restart-timeout SECONDS"), std::string::npos);
      EXPECT_EQ(run.out.find("SECONDS:SECONDS"), std::string::npos) << run.out;
    }
  }
  const CliRun piped = testing::RunProcess(Castorel({"help", "flash"}), m_env, 60s);
  EXPECT_NE(piped.out.find("--restart-timeout SECONDS   How long to wait for the device to come back as its model"),
            std::string::npos)
      << piped.out;
}

// A terminal that is not known to move the cursor gets the lines a log gets, without a single
// escape sequence; a known one gets the live board.
TEST_F(CliTerminals, TerminalsWithoutCursorMovementGetPlainLines) {
  for (const std::optional<std::string>& term :
       {std::optional<std::string>(), std::optional<std::string>("dumb"), std::optional<std::string>("vt52"),
        std::optional<std::string>("xterm-256color")}) {
    const bool live = term == "xterm-256color";
    SCOPED_TRACE(term.value_or("(unset)"));
    SimProcess first{CASTOREL_SIM_PATH, "ttyACM-simA"}, second{CASTOREL_SIM_PATH, "ttyACM-simB"};
    ASSERT_TRUE(first.Start("sam7s256", {"--link-rate", "400000"})) << first.Error();
    ASSERT_TRUE(second.Start("sam7s256", {"--link-rate", "400000"})) << second.Error();
    const CliRun run = InTerminal(ArgList({&first, &second}), 80, (m_sim.Folder() / "out.txt").string(), term);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find('\x1b') != std::string::npos, live) << run.out;
    for (const SimProcess* sim : {&first, &second}) {
      const std::string line = sim->Link().string() + ": write 100% 120000/120000 bytes";
      EXPECT_EQ(run.out.find(line) != std::string::npos, !live) << run.out;
    }
    EXPECT_TRUE(FlashHolds(first, m_image));
    EXPECT_TRUE(FlashHolds(second, m_image));
  }
}

// stdout to a file, as `castorel flash ... > log`: the terminal still shows why the device
// failed and what to do, wrapped at spaces to its width; the file keeps the plan.
TEST_F(CliTerminals, AFailureReachesTheTerminalWhenStdoutGoesToAFile) {
  SimProcess failing{CASTOREL_SIM_PATH};
  ASSERT_TRUE(failing.Start("sam7s256", {"--prog-error-page", "3"})) << failing.Error();
  const fs::path log = m_sim.Folder() / "log.txt";
  for (const unsigned short columns : {40, 72}) {
    SCOPED_TRACE(columns);
    const CliRun run = InTerminal(ArgList({&failing}), columns, log.string(), "dumb");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(log);
    const std::string logged(bytes.begin(), bytes.end());
    EXPECT_NE(logged.find("Device: " + failing.Link().string()), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Programming failed"), std::string::npos) << logged;

    const nlohmann::json history = HistoryJson(m_env);
    const std::string explanation = history["records"].back()["explanation"];
    std::string shown;  // the terminal's text with its line ends undone
    std::size_t start = 0;
    for (std::size_t end; (end = run.out.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = run.out.substr(start, end - start);
      // A path may be wider than the terminal; prose never is.
      if (line.find('/') == std::string::npos) {
        EXPECT_LT(line.size(), columns) << line;
      }
      shown += line + " ";
    }
    EXPECT_NE(shown.find("Programming failed: result 0x18"), std::string::npos) << run.out;
    EXPECT_NE(shown.find(explanation), std::string::npos) << "whole words, in order: " << run.out;
    EXPECT_EQ(run.out.find(explanation), std::string::npos) << "wrapped: " << run.out;
  }
}

// --all over devices whose paths differ in length: the finished rows line up, their names
// shortened alike, at every width that has room for a live row.
TEST_F(CliTerminals, TheRowsOfAllLineUp) {
  for (const unsigned short columns : {50, 70, 120}) {
    SCOPED_TRACE(columns);
    SimProcess shortName{CASTOREL_SIM_PATH, "ttyACM-a"}, longName{CASTOREL_SIM_PATH, "ttyACM-a-much-longer-name-b"};
    ASSERT_TRUE(shortName.Start("sam7s256", {"--link-rate", "400000"})) << shortName.Error();
    ASSERT_TRUE(longName.Start("sam7s256", {"--link-rate", "400000"})) << longName.Error();
    const CliRun run = InTerminal(
        {"flash", "--all", "--model", "VI640", "--dir", m_dir.string()}, columns, (m_sim.Folder() / "out.txt").string(),
        "xterm-256color", {{"CASTOREL_SAMBA_PORTS", shortName.Link().string() + ";" + longName.Link().string()}});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    Screen screen(columns);
    screen.Feed(run.out);
    EXPECT_EQ(screen.Wraps(), 0) << run.out;
    const std::vector<std::string> lines = screen.Lines();
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_NE(lines[0].find("done"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find('%'), lines[1].find('%')) << lines[0] << "\n" << lines[1];
    EXPECT_EQ(lines[0].find("done"), lines[1].find("done")) << lines[0] << "\n" << lines[1];
    EXPECT_NE(lines[1].substr(0, lines[1].find("  ")).find("-b"), std::string::npos) << "the end is kept: " << lines[1];
    EXPECT_TRUE(FlashHolds(shortName, m_image));
    EXPECT_TRUE(FlashHolds(longName, m_image));
  }
}

// With any standard stream closed the port cannot take its place: the image arrives byte for
// byte, and the monitor receives exactly what it receives with all three open.
TEST_F(CliTerminals, ClosedStandardStreamsNeverReachTheDevice) {
  const CliRun reference = RunCastorel(ArgList({&m_sim}), m_env);
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  ASSERT_TRUE(FlashHolds(m_sim, m_image));
  const std::optional<double> bytesIn = m_sim.ReportValue("bytes_in");
  const std::optional<double> commands = m_sim.ReportValue("commands");
  ASSERT_TRUE(bytesIn && commands);

  for (Stream ChildOptions::*closing : {&ChildOptions::in, &ChildOptions::out, &ChildOptions::err}) {
    SCOPED_TRACE(closing == &ChildOptions::in ? "stdin" : closing == &ChildOptions::out ? "stdout" : "stderr");
    SimProcess sim{CASTOREL_SIM_PATH};
    ASSERT_TRUE(sim.Start("sam7s256")) << sim.Error();
    ChildOptions closed = m_env;
    closed.*closing = Stream::Closed();
    const CliRun run = RunCastorel(ArgList({&sim}), closed);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(FlashHolds(sim, m_image));
    EXPECT_EQ(sim.ReportValue("bytes_in"), bytesIn);
    EXPECT_EQ(sim.ReportValue("commands"), commands);
  }
  // A reader that goes away takes the output with it, not the run.
  SimProcess sim{CASTOREL_SIM_PATH};
  ASSERT_TRUE(sim.Start("sam7s256")) << sim.Error();
  std::vector<std::string> piped = {"bash", "-c", R"("$@" 2>&1 | head -c 1; echo " ${PIPESTATUS[0]}")", "bash"};
  const std::vector<std::string> tool = Castorel(ArgList({&sim}));
  piped.insert(piped.end(), tool.begin(), tool.end());
  const CliRun run = testing::RunProcess(piped, m_env, 60s);
  EXPECT_EQ(run.out, "I 0\n") << run.err;
  EXPECT_TRUE(FlashHolds(sim, m_image));
}

// A FIFO as the history is skipped with a warning after the result, and never read; a device
// is never read either.
TEST_F(CliTerminals, AHistoryThatIsNoRegularFileNeverHoldsTheRunUp) {
  fs::create_directories(m_state / "castorel");
  const fs::path history = m_state / "castorel" / "history.jsonl";
  ASSERT_EQ(::mkfifo(history.c_str(), 0600), 0);
  const CliRun run = RunCastorel(ArgList({&m_sim}), m_env, 30s);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Firmware written and device reset."), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("history.jsonl: not a regular file (a FIFO); record skipped"), std::string::npos) << run.err;
  EXPECT_TRUE(FlashHolds(m_sim, m_image));

  const CliRun fifo = RunCastorel({"history"}, m_env, 10s);
  EXPECT_EQ(fifo.exitCode, 1) << fifo.out;
  EXPECT_NE(fifo.err.find("not a regular file (a FIFO)"), std::string::npos) << fifo.err;

  fs::remove(history);
  fs::create_symlink("/dev/zero", history);
  const CliRun zero = RunCastorel({"history", "--json"}, m_env, 10s);
  EXPECT_EQ(zero.exitCode, 1) << zero.out;
  EXPECT_NE(zero.err.find("not a regular file (a character device)"), std::string::npos) << zero.err;
  EXPECT_EQ(zero.out, "");
}

// A terminal in use is refused by name, through a link and as /dev/tty, and its settings are
// left as they were. A USB port of another kind is refused by the port checks' own tests.
TEST_F(CliTerminals, ATerminalIsNeverProbed) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // A shell's terminal: its own session's controlling terminal.
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::pause();
    ::_exit(0);
  }
  const fs::path staleLink = m_sim.Folder() / "ttyACM-stale";
  fs::create_symlink(name, staleLink);
  for (const std::string& port : {std::string(name), staleLink.string()}) {
    SCOPED_TRACE(port);
    CliRun run;
    for (int tries = 0; tries < 50; ++tries) {  // until the child has taken its terminal
      run = RunCastorel({"flash", "--port", port, "--model", "VI640", "--dir", m_dir.string()}, m_env);
      if (run.exitCode == 2) break;
      ::usleep(20'000);
    }
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(port + " is the terminal of process " + std::to_string(shell)), std::string::npos)
        << run.err;
  }
  ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  ::close(slave);
  ::close(master);

  const CliRun own = InTerminal({"flash", "--port", "/dev/tty", "--model", "VI640", "--dir", m_dir.string()}, 80);
  EXPECT_EQ(own.exitCode, 2) << own.out;
  EXPECT_NE(own.out.find("/dev/tty is this program's own terminal"), std::string::npos) << own.out;
  // The consoles, whoever holds them; the check reads their numbers and opens none.
  for (const char* console : {"/dev/console", "/dev/tty0", "/dev/tty5", "/dev/vcs1", "/dev/vcsa1"}) {
    if (!fs::exists(console)) continue;
    SCOPED_TRACE(console);
    const CliRun refused =
        RunCastorel({"flash", "--port", console, "--model", "VI640", "--dir", m_dir.string()}, m_env);
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find(std::string(console) + " is "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(", not a boot monitor's port"), std::string::npos) << refused.err;
  }
  m_sim.Stop();
  EXPECT_EQ(m_sim.ReportValue("commands"), 0.0);
}

// The port's settings as found (here a cooked terminal at 9600 baud) are back after the run.
TEST_F(CliTerminals, ThePortsSettingsAreRestoredAfterTheRun) {
  const int port = ::open(m_sim.Link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(port, 0);
  termios cooked{};
  ASSERT_EQ(::tcgetattr(port, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL;
  cooked.c_oflag |= OPOST | ONLCR;
  ::cfsetispeed(&cooked, B9600);
  ::cfsetospeed(&cooked, B9600);
  ASSERT_EQ(::tcsetattr(port, TCSANOW, &cooked), 0);
  ASSERT_EQ(::tcgetattr(port, &cooked), 0);

  const CliRun run = RunCastorel(ArgList({&m_sim}), m_env, 30s);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  termios after{};
  ASSERT_EQ(::tcgetattr(port, &after), 0);
  ::close(port);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  EXPECT_EQ(after.c_cflag, cooked.c_cflag);
  EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B9600));
  EXPECT_TRUE(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(cooked.c_cc)));
  EXPECT_TRUE(FlashHolds(m_sim, m_image));
}

// By its link, relative and absolute, and by the pty it points at: one device, a usage error.
TEST_F(CliTerminals, TheSameDeviceNamedTwiceIsAUsageError) {
  const std::string link = m_sim.Link().string();
  const std::string real = fs::canonical(m_sim.Link()).string();
  const std::string relative = "./" + m_sim.Link().filename().string();
  struct Case {
    std::string first, second;
  };
  for (const Case& c : {Case{link, real}, Case{relative, link}, Case{m_sim.Link().filename().string(), relative}}) {
    SCOPED_TRACE(c.first + " " + c.second);
    ChildOptions inFolder = m_env;
    inFolder.folder = m_sim.Folder();
    const CliRun run = RunCastorel(
        {"flash", "--port", c.first, "--port", c.second, "--model", "VI640", "--dir", m_dir.string()}, inFolder);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("--port " + c.first + " and --port " + c.second + " name the same device"),
              std::string::npos)
        << run.err;
  }
  m_sim.Stop();
  EXPECT_EQ(m_sim.ReportValue("commands"), 0.0);
}

// SIGINT part-way: the run stops after its current call, leaves the chip in its monitor without
// a reset, records the interruption and dies by the signal; the same command then completes.
TEST_F(CliTerminals, AnInterruptedRunIsRecordedAndTheSameCommandCompletesIt) {
  SimProcess slow{CASTOREL_SIM_PATH};
  ASSERT_TRUE(slow.Start("sam7s256", {"--link-rate", "150000"})) << slow.Error();
  const std::vector<std::uint8_t> image = Pattern(220000, 7);
  WriteFileBytes(m_dir / "firmware" / "VI640_3_0_0.bin", image);
  const std::string out = (m_sim.Folder() / "interrupted.out").string();
  {
    ChildOptions options = m_env;
    options.out = Stream::ToFile(out);
    testing::Child child(Castorel(ArgList({&slow})), options);
    ASSERT_TRUE(child.WaitFor([&] { return child.Err().find("/220000 bytes") != std::string::npos; }, 30s))
        << child.Err();
    child.Signal(SIGINT);
    const testing::ChildResult& result = child.Wait(30s);
    EXPECT_EQ(result.signal, SIGINT) << result.exitCode << "\n" << child.Err();
    EXPECT_NE(child.Err().find("stopped by SIGINT; the flash may be partly written. Run the same command again to "
                               "complete it."),
              std::string::npos)
        << child.Err();
    EXPECT_NE(child.Err().find("Programming failed: result 0xF108"), std::string::npos) << child.Err();
  }
  const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(out);
  const std::string printed(bytes.begin(), bytes.end());
  EXPECT_EQ(printed.find("Programming failed"), std::string::npos) << "on stderr: " << printed;

  const CliRun again = RunCastorel(ArgList({&slow}), m_env);
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  slow.Stop();
  EXPECT_EQ(slow.ReportValue("resets"), 1.0) << "only the completing run resets the chip";
  const std::vector<std::uint8_t> dump = slow.Dump();
  EXPECT_TRUE(dump.size() >= image.size() && std::equal(image.begin(), image.end(), dump.begin()));

  const nlohmann::json history = HistoryJson(m_env);
  ASSERT_EQ(history["records"].size(), 2u) << history.dump();
  EXPECT_EQ(history["records"][0]["result"], "0x0000F108");
  EXPECT_EQ(history["records"][0]["result_name"], "interrupted");
  EXPECT_NE(history["records"][0]["explanation"].get<std::string>().find("Run the same update again"),
            std::string::npos);
  EXPECT_EQ(history["records"][1]["result"], "0x00000000");
}

// A device that stops answering mid-write keeps the run from its next safe point: the first
// signal says so at once, the second records the run as abandoned and ends the tool by that
// signal, with word that the device may need switching off and on.
TEST_F(CliTerminals, ASecondStopSignalAbandonsTheRunWithARecordAndWords) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    SimProcess stalling{CASTOREL_SIM_PATH};
    ASSERT_TRUE(stalling.Start("sam7s256", {"--stall-after", "85"})) << stalling.Error();
    const std::size_t before = HistoryJson(m_env)["records"].size();
    testing::Child child(Castorel(ArgList({&stalling})), m_env);
    ASSERT_TRUE(child.WaitFor([&] { return child.Err().find(": write") != std::string::npos; }, 30s)) << child.Err();
    // The first chunk's mailbox is a few commands on: the device stalls in it, for up to the
    // client's time limit of a second or more.
    std::this_thread::sleep_for(200ms);
    child.Signal(signal);
    ASSERT_TRUE(
        child.WaitFor([&] { return child.Err().find("stopping after the block in flight") != std::string::npos; }, 3s))
        << child.Err();
    EXPECT_TRUE(child.Running()) << "told while the run is still stopping";
    const std::string second = signal == SIGINT    ? "a second Ctrl+C abandons the run"
                               : signal == SIGTERM ? "a second SIGTERM abandons the run"
                                                   : "a second SIGHUP abandons the run";
    EXPECT_NE(child.Err().find(second), std::string::npos) << child.Err();
    child.Signal(signal);
    const testing::ChildResult& result = child.Wait(10s);
    EXPECT_EQ(result.signal, signal) << result.exitCode << "\n" << child.Err();
    EXPECT_NE(child.Err().find("abandoned by a second"), std::string::npos) << child.Err();
    EXPECT_NE(child.Err().find(stalling.Link().string() + ". Such a device may need to be switched off and on"),
              std::string::npos)
        << child.Err();
    const nlohmann::json history = HistoryJson(m_env);
    ASSERT_EQ(history["records"].size(), before + 1) << history.dump();
    const nlohmann::json& record = history["records"].back();
    EXPECT_EQ(record["result"], "0x0000F108");
    EXPECT_EQ(record["result_name"], "interrupted");
    EXPECT_NE(record["explanation"].get<std::string>().find("abandoned in the middle of a block"), std::string::npos)
        << record.dump() << child.Out();
    EXPECT_EQ(record["chip_id"], "0x270B0940");
  }
}

}  // namespace
}  // namespace castorel
