// castorel-bench: full flash updates against castorel-sim, our command-line updater next to
// the peer flasher bossac, each as its own process on a fresh simulated chip, with the two
// floors the hardware sets. Beside ours, the programming procedure alone with its host's
// defaults (Castorel.exe's run, and the tool's before the device's check): the check's cost and
// the re-flash that the device's checksums allow, side by side.
//
//   castorel-bench [--virtual] [--runs N] [--case NAME]... [--no-bossac]
//
// --usb-gadget (inside scripts/usb-guest) adds our update through the kernel's USB stack: the
// simulator as a configfs gadget on a full-speed dummy_hcd controller, the tool on /dev/ttyACMn.
//
// Besides the updates, reads: castorel read of a whole SAM7S512 beside bossac -r, and castorel
// info of a blank chip and of one holding an image.
//
// Real time by default: the simulator sleeps every modelled delay, so wall time is what a
// user would wait. --virtual keeps the quick figures of the simulator's device time.
// Prints a Markdown table; never fails on a figure (exit 1 only when it cannot run at all).

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/bench/procedure_alone.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using castorel::testing::ChildOptions;
using castorel::testing::ChildResult;
using castorel::testing::SimProcess;
using castorel::testing::Stream;
using castorel::testing::WriteFileBytes;

constexpr double kPageSeconds = 0.006;          // page write with auto-erase
constexpr double kUsbBytesPerSecond = 1.216e6;  // full-speed bulk
constexpr std::size_t kPageBytes = 256;
// For 256 KB the floor is 1024 pages x 6 ms + 262144 / 1.216e6 s = 6.144 + 0.216 = 6.360 s, so a
// median up to 6.487 s meets this goal.
constexpr double kBlankGoal = 1.02;     // of the monitor-bound floor
// 512 KB are 2048 pages or 12.288 s of programming, which leaves an identical re-flash 0.184 s.
constexpr double kReflashGoal = 0.015;  // of the flash-bound floor
constexpr double kCheckGoal = 0.02;     // the check's cost, of today's blank 512 KB
// The bench runs itself with this first argument as the procedure-alone client.
constexpr const char* kProcedureAloneFlag = "--procedure-alone";
// Limit for one client process, not for a case or the whole bench.
constexpr std::chrono::seconds kRunLimit{600};

// One flash update to measure. `name` is what --case takes, the key into Results and the stem of
// the image file, so it has to be unique and usable as a file name; `label` is only printed, and
// `chip` goes to the simulator as it stands.
struct Case {
  std::string name;
  std::string label;
  std::string chip;
  std::size_t bytes;
  bool alreadyFlashed;  // the chip holds the image before the run
};

// PrintPerPageCost and PrintGoals look up the 16k, 64k, blank and re-flash cases here by name and
// rely on finding them, so a case renamed here has to be renamed there too. The list is static, so
// pointers and iterators into it stay valid until the program ends.
const std::vector<Case>& AllCases() {
  static const std::vector<Case> cases = {
      {"blank-256k", "blank 256 KB", "sam7s256", 0x40000, false},
      {"blank-512k", "blank 512 KB", "sam7s512", 0x80000, false},
      {"odd-300001", "300,001 B (odd size)", "sam7s512", 300001, false},
      {"reflash-256k", "identical re-flash 256 KB", "sam7s256", 0x40000, true},
      {"reflash-512k", "identical re-flash 512 KB", "sam7s512", 0x80000, true},
      {"16k", "16 KB", "sam7s256", 0x4000, false},
      {"64k", "64 KB", "sam7s256", 0x10000, false},
  };
  return cases;
}

// Reading cases: the whole flash of a SAM7S512 read, and info of a chip (blank, or holding an
// image that its catalogue names).
struct ReadCase {
  std::string name;
  std::string label;
  std::string chip;
  std::size_t heldBytes;  // 0: blank
  bool info;              // castorel info; otherwise castorel read beside bossac -r
};

// With 512 KB at 0.431 s, the limit is 1.15 x 0.431 + 0.02 = 0.516 s.
constexpr double kReadGoal = 1.15;       // of the transfer floor,
constexpr double kReadGoalSlack = 0.02;  // plus this many seconds
// The flash of a SAM7S512, the chip of all the read cases; PrintReads divides each of its rows by
// the transfer time of this size.
constexpr std::size_t kLargestFlash = 0x80000;

const std::vector<ReadCase>& AllReadCases() {
  static const std::vector<ReadCase> cases = {
      {"read-512k", "read 512 KB", "sam7s512", 0, false},
      {"info-blank-512k", "info, blank 512 KB", "sam7s512", 0, true},
      {"info-300001", "info, 300,001 B image held", "sam7s512", 300001, true},
  };
  return cases;
}

double TransferFloor(std::size_t bytes) { return static_cast<double>(bytes) / kUsbBytesPerSecond; }

// Client is part of the key of Results, so the order of these values is also the order of the
// notes under the results table. The table's rows follow the client list that main builds instead.
enum class Client { kOurs, kOursOverUsb, kToday, kBossacVerify, kBossacWrite };

const char* ClientName(Client c) {
  switch (c) {
    case Client::kOurs: return "castorel flash";
    case Client::kOursOverUsb: return "castorel flash, kernel USB";
    case Client::kToday: return "procedure alone (today)";
    case Client::kBossacVerify: return "bossac -w -v";
    case Client::kBossacWrite: return "bossac -w";
  }
  return "?";
}

// The simulator's own account of one run. A value of -1 marks a figure its report lacked; 0
// remains when the run ended before the report was read.
struct DeviceTime {
  double session = 0;  // first command to last reply
  double flashBusy = 0;
  double transfer = 0;
  double roundTrips = 0;
  long roundTripCount = 0;
};

// Starts out as failed: `correct` turns true only once the exit code and the content of the flash,
// file or log have both been checked. `note` holds the reason for a failure.
struct Run {
  bool correct = false;
  double wall = 0;
  DeviceTime device;
  std::string note;
};

struct Figures {
  std::vector<Run> runs;

  bool AllCorrect() const {
    // all_of is true for an empty range, so without the first test a case with no runs would print
    // as correct.
    return !runs.empty() && std::all_of(runs.begin(), runs.end(), [](const Run& r) { return r.correct; });
  }
};

struct Settings {
  bool realtime = true;
  int runs = 0;  // 0: the mode's default
  bool bossac = true;
  bool usbGadget = false;
  std::vector<std::string> caseNames;
};

// Rounds up to whole pages: 300,001 bytes give (300001 + 255) / 256 = 1172, the last page partly
// filled. The division has to happen in integers, before the cast.
double Pages(const Case& c) { return static_cast<double>((c.bytes + kPageBytes - 1) / kPageBytes); }
// The time the flash needs to program every page, whatever the link does: 1172 pages take 7.032 s.
double FlashFloor(const Case& c) { return Pages(c) * kPageSeconds; }
// Adds transfer and programming as if neither overlapped the other: 12.288 + 0.431 = 12.719 s for
// 512 KB.
double MonitorFloor(const Case& c) { return FlashFloor(c) + static_cast<double>(c.bytes) / kUsbBytesPerSecond; }

// The figure the ratios use: wall time in real time, the device's own clock in virtual time
// (its wall time there says how fast the emulation runs, not the device).
double Figure(const Run& r, bool realtime) { return realtime ? r.wall : r.device.session; }

// Sorts its own copy. `values` must not be empty, as n = 0 would index outside the vector; the
// callers skip figures without runs first. {3, 1, 2} gives 2 and {1, 2, 3, 4} gives 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> FiguresOf(const Figures& f, bool realtime) {
  std::vector<double> values;
  for (const Run& r : f.runs) values.push_back(Figure(r, realtime));
  return values;
}

// The run whose figure is the median (the lower middle one for an even count).
const Run& MedianRun(const Figures& f, bool realtime) {
  // Sorts pointers, so the runs keep their order and the returned reference lasts as long as `f`,
  // which must hold at least one run. Four runs give index (4 - 1) / 2 = 1, the second fastest,
  // while Median averages the second and third.
  std::vector<const Run*> sorted;
  for (const Run& r : f.runs) sorted.push_back(&r);
  std::sort(sorted.begin(), sorted.end(),
            [&](const Run* a, const Run* b) { return Figure(*a, realtime) < Figure(*b, realtime); });
  return *sorted[(sorted.size() - 1) / 2];
}

// Seeded with the size alone, so a given size yields the same bytes on each call and all clients
// of a case flash the same image.
std::vector<std::uint8_t> MakeImage(std::size_t bytes) {
  std::mt19937 random(static_cast<unsigned>(bytes));
  std::vector<std::uint8_t> image(bytes);
  for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random());
  return image;
}

// A figure missing from the report becomes -1, so the gap shows in the table instead of passing
// for a time of zero.
DeviceTime ReadDeviceTime(const SimProcess& sim) {
  DeviceTime t;
  t.session = sim.ReportValue("device_seconds").value_or(-1);
  t.flashBusy = sim.ReportValue("flash_busy_seconds").value_or(-1);
  t.transfer = sim.ReportValue("transfer_seconds").value_or(-1);
  t.roundTrips = sim.ReportValue("round_trip_seconds").value_or(-1);
  t.roundTripCount = static_cast<long>(sim.ReportValue("round_trips").value_or(-1));
  return t;
}

// Runs one simulator and one client at a time, both started anew for each run, so no chip state
// carries over. The files in m_work do carry over: client.log and read.bin have fixed names, which
// is why they are removed before each client starts and why two runs must not overlap.
class Bench {
 public:
  // The body has to use m_work, since `work` has been moved from by then.
  Bench(Settings settings, fs::path work) : m_settings(std::move(settings)), m_work(std::move(work)) {
    // The runs' history records stay in the bench's folder, out of the user's own history.
    ::setenv("XDG_STATE_HOME", (m_work / "state").c_str(), 1);
  }

  // One update by one client: start the chip, run the client to its end, stop the simulator, then
  // read its figures and its flash. The wall time is the client process's alone, so starting and
  // stopping the simulator do not count toward it.
  Run RunOnce(const Case& c, Client client, const std::vector<std::uint8_t>& image, const fs::path& imageFile) {
    Run run;
    SimProcess sim(CASTOREL_SIM_PATH);
    std::vector<std::string> simArgs;
    if (m_settings.realtime) simArgs.push_back("--realtime");
    if (client == Client::kOursOverUsb) simArgs.push_back("--usb-gadget");
    // The chip is loaded from the very file the client then flashes, which is what makes the
    // re-flash identical.
    if (c.alreadyFlashed) simArgs.insert(simArgs.end(), {"--flash-image", imageFile.string()});
    // A failed start returns the zeros of a fresh Run with a note; `correct` stays false, so the
    // row is marked **NO**.
    if (!sim.Start(c.chip, simArgs)) {
      run.note = sim.Error();
      return run;
    }
    const std::string link = sim.Link().string();
    std::vector<std::string> argv;
    if (client == Client::kOurs || client == Client::kOursOverUsb) {
      argv = {CASTOREL_CLI_PATH,   "flash", "--port", link, "--image", imageFile.string(), "--applet",
              CASTOREL_APPLET_PATH};
      // A pty has no USB location to watch: the USB run skips the restart wait too, like for like.
      if (client == Client::kOursOverUsb) argv.push_back("--no-confirm");
    } else if (client == Client::kToday) {
      // The bench's own binary, found through /proc/self/exe and so independent of argv[0] and the
      // current directory. These five entries are what main recognises by argc == 5, so another
      // argument here needs a change there.
      argv = {fs::read_symlink("/proc/self/exe").string(), kProcedureAloneFlag, link, imageFile.string(),
              CASTOREL_APPLET_PATH};
    } else {
      // The link's name contains "ttyACM", so bossac takes its USB (raw binary) path.
      argv = {"bossac", "-p", link, "-w"};
      if (client == Client::kBossacVerify) argv.push_back("-v");
      argv.push_back(imageFile.string());
    }
    const fs::path log = m_work / "client.log";
    // Both streams append to this file, so the output of an earlier client would otherwise stand
    // in front of this one's.
    fs::remove(log);
    // Wall time from the start to the end of the client's process, as a user would see it.
    const ChildOptions options{.in = Stream::Null(), .out = Stream::AppendTo(log), .err = Stream::AppendTo(log)};
    const ChildResult timed = castorel::testing::RunProcess(argv, options, kRunLimit);
    sim.Stop();
    run.wall = timed.elapsed.count();
    run.device = ReadDeviceTime(sim);
    const std::vector<std::uint8_t> dump = sim.Dump();
    // The size test comes first because std::equal walks the whole image and would run past the
    // end of a shorter dump. Flash behind the image is not compared: with 300,001 bytes on a
    // SAM7S512, whatever lies in the rest does not count.
    const bool holds = dump.size() >= image.size() && std::equal(image.begin(), image.end(), dump.begin());
    // Both conditions are needed: a client that writes without verifying can end with 0 over a bad
    // flash, and a client that reports an error is no success even if the image is there.
    run.correct = timed.exitCode == 0 && holds;
    // Notes the first cause that applies, from the earliest stage to the last, since a process
    // that never started or was killed has no exit code worth printing.
    if (!timed.started)
      run.note = "could not start " + timed.startError;
    else if (timed.timedOut)
      run.note = "killed after " + std::to_string(kRunLimit.count()) + " s";
    else if (timed.exitCode != 0)
      run.note = "exit code " + std::to_string(timed.exitCode);
    else if (!holds)
      run.note = "the flash does not hold the image";
    return run;
  }

  // One read-only run of `castorel read`/`info` (ours) or `bossac -r` on a fresh chip.
  Run RunReadOnce(const ReadCase& c, bool ours, const fs::path& heldFile) {
    Run run;
    SimProcess sim(CASTOREL_SIM_PATH);
    std::vector<std::string> simArgs;
    if (m_settings.realtime) simArgs.push_back("--realtime");
    if (c.heldBytes > 0) simArgs.insert(simArgs.end(), {"--flash-image", heldFile.string()});
    if (!sim.Start(c.chip, simArgs)) {
      run.note = sim.Error();
      return run;
    }
    const std::string link = sim.Link().string();
    const fs::path out = m_work / "read.bin";
    // Without this, a client that writes nothing could pass on the file of the run before.
    fs::remove(out);
    std::vector<std::string> argv;
    // An info case ignores `ours`; main asks for it with `ours` set only, as there is no bossac
    // run to put beside it.
    if (c.info) {
      // The folder given here is the one below which MeasureRead places the held image, as
      // firmware/VI640_1_0_0.bin; the check further down looks for that file name in the output.
      argv = {CASTOREL_CLI_PATH, "info", "--port", link, "--dir", m_work.string()};
    } else if (ours) {
      argv = {CASTOREL_CLI_PATH, "read", "--port", link, out.string()};
    } else {
      argv = {"bossac", "-p", link, "-r", out.string()};
    }
    const fs::path log = m_work / "client.log";
    // For info the log is the very result being checked, so text left by an earlier run could make
    // a wrong answer pass.
    fs::remove(log);
    const ChildOptions options{.in = Stream::Null(), .out = Stream::AppendTo(log), .err = Stream::AppendTo(log)};
    const ChildResult timed = castorel::testing::RunProcess(argv, options, kRunLimit);
    sim.Stop();
    run.wall = timed.elapsed.count();
    run.device = ReadDeviceTime(sim);
    bool right = true;
    if (c.info) {
      std::ifstream in(log);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // Looks only for the expected word somewhere in the output: the image's file name when the
      // chip holds one, "blank" when it does not.
      right = text.find(c.heldBytes > 0 ? "VI640_1_0_0.bin" : "blank") != std::string::npos;
    } else {
      // File and dump must agree in full, length included, unlike an update, where only the
      // image's range counts. The existence test comes first, so a missing file is not opened.
      right = fs::exists(out) && castorel::testing::ReadFileBytes(out) == sim.Dump();
    }
    run.correct = timed.exitCode == 0 && right;
    if (timed.exitCode != 0)
      run.note = "exit code " + std::to_string(timed.exitCode);
    else if (!right)
      run.note = c.info ? "info did not name what the flash holds" : "the file is not the flash";
    return run;
  }

  Figures MeasureRead(const ReadCase& c, bool ours) {
    const fs::path held = m_work / "firmware" / "VI640_1_0_0.bin";
    fs::create_directories(held.parent_path());
    // Removed for blank cases too, so that info finds no image here that belongs to another case.
    fs::remove(held);
    if (c.heldBytes > 0) WriteFileBytes(held, MakeImage(c.heldBytes));
    Figures figures;
    const int runs = m_settings.runs > 0 ? m_settings.runs : m_settings.realtime ? 3 : 1;
    for (int i = 0; i < runs; ++i) {
      figures.runs.push_back(RunReadOnce(c, ours, held));
      const Run& r = figures.runs.back();
      // Progress goes to stderr, which keeps it out of the Markdown on stdout.
      std::fprintf(stderr, "%s, %s, run %d/%d: %.3f s wall, %.3f s device%s%s\n", c.name.c_str(),
                   ours ? "castorel" : "bossac -r", i + 1, runs, r.wall, r.device.session,
                   r.correct ? "" : ", FAILED: ", r.note.c_str());
    }
    fs::remove(held);
    return figures;
  }

  // The image file is written once and shared by all runs of this client. The next client of the
  // same case writes it again with equal bytes, since MakeImage depends on the size alone.
  Figures Measure(const Case& c, Client client) {
    const std::vector<std::uint8_t> image = MakeImage(c.bytes);
    const fs::path imageFile = m_work / (c.name + ".bin");
    WriteFileBytes(imageFile, image);
    Figures figures;
    // A count given with --runs wins; 0 means 3 runs in real time and 1 in virtual time.
    const int runs = m_settings.runs > 0 ? m_settings.runs : m_settings.realtime ? 3 : 1;
    for (int i = 0; i < runs; ++i) {
      figures.runs.push_back(RunOnce(c, client, image, imageFile));
      const Run& r = figures.runs.back();
      std::fprintf(stderr, "%s, %s, run %d/%d: %.3f s wall, %.3f s device%s%s\n", c.name.c_str(), ClientName(client),
                   i + 1, runs, r.wall, r.device.session, r.correct ? "" : ", FAILED: ", r.note.c_str());
    }
    return figures;
  }

 private:
  Settings m_settings;
  fs::path m_work;
};

// `format` must hold exactly one conversion, for a double; the result is cut at 47 characters.
std::string Format(const char* format, double value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  // The three values stay text because they are only printed again; when the file cannot be read,
  // the first one stays empty.
  return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

void PrintCases(const std::vector<Case>& cases) {
  std::printf("| case | chip | bytes | pages | monitor-bound floor s | flash-bound floor s |\n");
  std::printf("|---|---|---:|---:|---:|---:|\n");
  for (const Case& c : cases) {
    std::printf("| %s | %s | %zu | %.0f | %.3f | %.3f |\n", c.label.c_str(), c.chip.c_str(), c.bytes, Pages(c),
                MonitorFloor(c), FlashFloor(c));
  }
}

using Results = std::map<std::pair<std::string, Client>, Figures>;

// Prints one row per case and client in the order given, then the notes of the runs that have one.
// Pairs without runs are passed over, so the function needs no knowledge of which were left out.
void PrintResults(const std::vector<Case>& cases, const std::vector<Client>& clients, const Results& results,
                  bool realtime) {
  std::printf(
      "| case | client | ok | min s | median s | device s | programming s | transfer s | round trips | "
      "÷ monitor floor | ÷ flash floor | ours ÷ this |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Case& c : cases) {
    const auto ours = results.find({c.name, Client::kOurs});
    for (Client client : clients) {
      const auto it = results.find({c.name, client});
      if (it == results.end() || it->second.runs.empty()) continue;
      const Figures& f = it->second;
      const std::vector<double> values = FiguresOf(f, realtime);
      const double median = Median(values);
      const Run& typical = MedianRun(f, realtime);
      std::string oursOverThis = "";
      // Below 1 means ours is faster: 6.4 s against 8.0 s prints 0.800. Our own row leaves the
      // cell empty, and a median of zero is never divided by.
      if (client != Client::kOurs && ours != results.end() && !ours->second.runs.empty() && median > 0) {
        oursOverThis = Format("%.3f", Median(FiguresOf(ours->second, realtime)) / median);
      }
      // Min and median cover all runs, while the device columns come from the single run that
      // MedianRun picked, so they describe one real run. With an even count that run's time can
      // lie below the printed median.
      std::printf("| %s | %s | %s | %.3f | %.3f | %.3f | %.3f | %.3f | %ld (%.3f s) | %.3f | %.3f | %s |\n",
                  c.label.c_str(), ClientName(client), f.AllCorrect() ? "yes" : "**NO**",
                  *std::min_element(values.begin(), values.end()), median, typical.device.session,
                  typical.device.flashBusy, typical.device.transfer, typical.device.roundTripCount,
                  typical.device.roundTrips, median / MonitorFloor(c), median / FlashFloor(c), oursOverThis.c_str());
    }
  }
  // Follows the map's order, by case name and then client, which differs from the order of the
  // table.
  for (const auto& [key, f] : results) {
    for (const Run& r : f.runs) {
      if (!r.note.empty()) std::printf("\n- %s, %s: %s", key.first.c_str(), ClientName(key.second), r.note.c_str());
    }
  }
  std::printf("\n");
}

// Gives nothing when --case left the case out, and PrintGoals then skips the goal.
std::optional<double> OursMedian(const Results& results, const std::string& caseName, bool realtime) {
  const auto it = results.find({caseName, Client::kOurs});
  if (it == results.end() || it->second.runs.empty()) return std::nullopt;
  return Median(FiguresOf(it->second, realtime));
}

void PrintPerPageCost(const std::vector<Client>& clients, const Results& results, bool realtime) {
  const Case* small = nullptr;
  const Case* large = nullptr;
  // Searches the full list, not the selection, so both pointers are set even when --case leaves
  // these cases out; the lookups in `results` decide whether there is anything to print.
  for (const Case& c : AllCases()) {
    if (c.name == "16k") small = &c;
    if (c.name == "64k") large = &c;
  }
  bool header = false;
  for (Client client : clients) {
    const auto a = results.find({small->name, client});
    const auto b = results.find({large->name, client});
    if (a == results.end() || b == results.end() || a->second.runs.empty() || b->second.runs.empty()) continue;
    // The heading waits for the first client with both sizes, so nothing is printed when either
    // case was not run.
    if (!header) {
      std::printf(
          "\nCost of one more page, from 16 KB to 64 KB (floors: %.2f ms flash-bound, %.2f ms "
          "monitor-bound):\n\n",
          1000 * kPageSeconds, 1000 * (kPageSeconds + kPageBytes / kUsbBytesPerSecond));
      header = true;
    }
    const double extra = Median(FiguresOf(b->second, realtime)) - Median(FiguresOf(a->second, realtime));
    std::printf("- %s: %.2f ms per page\n", ClientName(client), 1000 * extra / (Pages(*large) - Pages(*small)));
  }
}

void PrintGoals(const Results& results, bool realtime) {
  struct Goal {
    const char* caseName;
    const char* what;
    double limit;
    bool monitorFloor;
  };
  // Each limit stands here twice, as a constant and in the printed text, and the two have to
  // change together. The last field picks the divisor: true for the monitor-bound floor, false for
  // the flash-bound one.
  const Goal goals[] = {
      {"blank-256k", "blank 256 KB (SAM7S256) <= 1.02 x monitor-bound floor", kBlankGoal, true},
      {"blank-512k", "blank 512 KB (SAM7S512) <= 1.02 x monitor-bound floor", kBlankGoal, true},
      {"reflash-256k", "identical re-flash 256 KB <= 0.015 x flash-bound floor", kReflashGoal, false},
      {"reflash-512k", "identical re-flash 512 KB <= 0.015 x flash-bound floor", kReflashGoal, false},
  };
  constexpr double kUsbBlankGoal = 1.03;
  std::printf("\nGoals (ours, median%s):\n\n", realtime ? " wall time" : " device time; real time is what counts");
  for (const Goal& g : goals) {
    const auto c =
        std::find_if(AllCases().begin(), AllCases().end(), [&](const Case& k) { return k.name == g.caseName; });
    const std::optional<double> ours = OursMedian(results, g.caseName, realtime);
    if (!ours) continue;
    // A blank 256 KB in 6.45 s gives 6.45 / 6.360 = 1.014, which is met; a ratio exactly at the
    // limit counts as met too.
    const double ratio = *ours / (g.monitorFloor ? MonitorFloor(*c) : FlashFloor(*c));
    std::printf("- %s: %.3f, %s\n", g.what, ratio, ratio <= g.limit ? "met" : "**missed**");
  }
  const auto blank =
      std::find_if(AllCases().begin(), AllCases().end(), [](const Case& k) { return k.name == "blank-256k"; });
  const auto usb = results.find({"blank-256k", Client::kOursOverUsb});
  // There are figures here only when --usb-gadget was given and blank-256k was among the cases.
  if (usb != results.end() && !usb->second.runs.empty()) {
    const double ratio = Median(FiguresOf(usb->second, realtime)) / MonitorFloor(*blank);
    const std::optional<double> pty = OursMedian(results, "blank-256k", realtime);
    // The string that Format returns lives until this printf call has ended, so its c_str() may be
    // passed on directly.
    std::printf("- blank 256 KB through the kernel's USB stack <= %.2f x monitor-bound floor: %.3f, %s (pty: %s)\n",
                kUsbBlankGoal, ratio, ratio <= kUsbBlankGoal ? "met" : "**missed**",
                pty ? Format("%.3f", *pty / MonitorFloor(*blank)).c_str() : "not run");
  }
}

std::optional<double> MedianOf(const Results& results, const std::string& caseName, Client client, bool realtime) {
  const auto it = results.find({caseName, client});
  if (it == results.end() || it->second.runs.empty()) return std::nullopt;
  return Median(FiguresOf(it->second, realtime));
}

// Ours, with the device's check and the chunks it leaves out, beside the procedure alone.
void PrintCheck(const std::vector<Case>& cases, const Results& results, bool realtime) {
  bool header = false;
  for (const Case& c : cases) {
    const std::optional<double> ours = MedianOf(results, c.name, Client::kOurs, realtime);
    const std::optional<double> today = MedianOf(results, c.name, Client::kToday, realtime);
    if (!ours || !today) continue;
    // Printed with the first row, so a selection without update figures leaves no empty table
    // behind.
    if (!header) {
      std::printf(
          "\nThe device's check (page checksums before, the range's after), ours beside the procedure alone "
          "(median s):\n\n"
          "| case | today s | checked s | difference s | ÷ today | today ÷ flash floor | checked ÷ flash floor |\n"
          "|---|---:|---:|---:|---:|---:|---:|\n");
      header = true;
    }
    // The difference carries its sign: plus means the check cost time, minus that leaving out
    // matching chunks saved more than the check took.
    std::printf("| %s | %.3f | %.3f | %+.3f | %.4f | %.4f | %.4f |\n", c.label.c_str(), *today, *ours, *ours - *today,
                *ours / *today, *today / FlashFloor(c), *ours / FlashFloor(c));
  }
  const std::optional<double> ours = MedianOf(results, "blank-512k", Client::kOurs, realtime);
  const std::optional<double> today = MedianOf(results, "blank-512k", Client::kToday, realtime);
  if (ours && today) {
    // Relative to the procedure alone: 12.90 s against 12.75 s is 0.15 / 12.75 = 1.18 %, within
    // the 2 % allowed. A negative cost meets the goal as well.
    const double cost = (*ours - *today) / *today;
    std::printf("\n- the check's cost on a blank 512 KB: %.2f %% of today's write (<= %.0f %%): %s\n", 100 * cost,
                100 * kCheckGoal, cost <= kCheckGoal ? "met" : "**missed**");
  }
}

// The bool in the key is true for our client and false for bossac -r, the same meaning as `ours`
// in MeasureRead.
void PrintReads(const std::vector<ReadCase>& cases, const std::map<std::pair<std::string, bool>, Figures>& results,
                bool realtime) {
  std::printf(
      "\nReading (read only; the transfer floor is the flash at 1.216 MB/s, %.3f s for 512 KB):\n\n"
      "| case | client | ok | min s | median s | device s | transfer s | round trips | ÷ transfer floor | goal |\n"
      "|---|---|---|---:|---:|---:|---:|---:|---:|---|\n",
      TransferFloor(kLargestFlash));
  for (const ReadCase& c : cases) {
    for (const bool ours : {true, false}) {
      const auto it = results.find({c.name, ours});
      if (it == results.end() || it->second.runs.empty()) continue;
      const Figures& f = it->second;
      const std::vector<double> values = FiguresOf(f, realtime);
      const double median = Median(values);
      const Run& typical = MedianRun(f, realtime);
      // The same 512 KB floor serves every row, so an info row shows how its time compares with
      // moving the whole flash. A case on a smaller chip would be measured against this size too.
      const double floor = TransferFloor(kLargestFlash);
      std::string goal;
      // Only our full read has a goal; the cell stays empty for info and for bossac.
      if (ours && !c.info) {
        const double limit = kReadGoal * floor + kReadGoalSlack;
        goal = Format("<= %.3f s: ", limit) + (median <= limit ? "met" : "**missed**");
      }
      std::printf("| %s | %s | %s | %.3f | %.3f | %.3f | %.3f | %ld (%.3f s) | %.3f | %s |\n", c.label.c_str(),
                  ours ? (c.info ? "castorel info" : "castorel read") : "bossac -r", f.AllCorrect() ? "yes" : "**NO**",
                  *std::min_element(values.begin(), values.end()), median, typical.device.session,
                  typical.device.transfer, typical.device.roundTripCount, typical.device.roundTrips, median / floor,
                  goal.c_str());
      for (const Run& r : f.runs) {
        if (!r.note.empty()) std::printf("\n- %s: %s\n", c.name.c_str(), r.note.c_str());
      }
    }
  }
}

bool HaveBossac() { return castorel::testing::FindProgram("bossac").has_value(); }

// Feeds the check on --case, so a case added to either list can be selected without further work,
// and an unknown name is refused while parsing.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const Case& c : AllCases()) names.push_back(c.name);
  for (const ReadCase& c : AllReadCases()) names.push_back(c.name);
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the option parser, which does not know this flag. In this branch the
  // process is the client that RunOnce started, so it does its one update and leaves without
  // measuring anything; five arguments are the program, the flag, the link, the image and the
  // applet.
  if (argc == 5 && std::string(argv[1]) == kProcedureAloneFlag) {
    return castorel::bench::RunProcedureAlone(argv[2], argv[3], argv[4]) == 0 ? 0 : 1;
  }
  CLI::App app{
      "Full flash updates against castorel-sim: castorel flash next to bossac, each as its own process "
      "on a fresh simulated chip. Prints a Markdown table; never fails on a figure.",
      "castorel-bench"};
  Settings settings;
  app.add_flag_callback(
      "--virtual", [&settings] { settings.realtime = false; },
      "the simulator's device time instead of real time: quick figures, nothing slept");
  app.add_option("--runs", settings.runs, "runs of each case and client (default: 3 in real time, 1 in virtual)")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()))
      ->option_text("N");
  app.add_option("--case", settings.caseNames, "only these cases (default: all)")
      ->check(CLI::IsMember(CaseNames()))
      ->take_all();
  app.add_flag_callback(
      "--no-bossac", [&settings] { settings.bossac = false; }, "only our own client");
  app.add_flag("--usb-gadget", settings.usbGadget,
               "also our update through this kernel's USB stack (the simulator as a gadget; run inside "
               "scripts/usb-guest)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help text or the error. A request for help ends with 0, and any other
    // parse result becomes 2, which keeps it apart from the 1 for a bench that cannot run.
    return app.exit(e) == 0 ? 0 : 2;
  }
  std::vector<Case> cases;
  for (const Case& c : AllCases()) {
    // No --case means every case. The same names filter the read cases below, so naming only read
    // cases leaves this list empty, and the update tables are then skipped.
    if (settings.caseNames.empty() ||
        std::find(settings.caseNames.begin(), settings.caseNames.end(), c.name) != settings.caseNames.end()) {
      cases.push_back(c);
    }
  }

  std::vector<ReadCase> readCases;
  for (const ReadCase& c : AllReadCases()) {
    if (settings.caseNames.empty() ||
        std::find(settings.caseNames.begin(), settings.caseNames.end(), c.name) != settings.caseNames.end()) {
      readCases.push_back(c);
    }
  }

  // This order is both the order of measuring within a case and the order of the table's rows.
  std::vector<Client> clients = {Client::kOurs, Client::kToday};
  if (settings.bossac && !HaveBossac()) {
    std::printf("bossac is not installed: only our figures follow (Debian package bossa-cli)\n\n");
    // Cleared in the settings, not just left out of the client list, because the read cases below
    // ask the same flag.
    settings.bossac = false;
  }
  if (settings.bossac) clients.insert(clients.end(), {Client::kBossacVerify, Client::kBossacWrite});
  // Goes in directly behind ours, giving ours, kernel USB, procedure alone and then the two bossac
  // clients.
  if (settings.usbGadget) clients.insert(clients.begin() + 1, Client::kOursOverUsb);

  // This one is never started; only its folder is used. It is declared before the bench that works
  // in that folder, and so destroyed after it.
  SimProcess scratch(CASTOREL_SIM_PATH);  // a private folder for images, logs and the applet
  if (scratch.Folder().empty()) {
    std::fprintf(stderr, "castorel-bench: no temporary folder\n");
    return 1;
  }
  const bool realtime = settings.realtime;
  // Taken before the first run; its counterpart is read while the report is printed, after the
  // last one, so the two enclose all measurements.
  const std::string loadBefore = LoadAverage();
  Bench bench(settings, scratch.Folder());
  Results results;
  // Everything is measured before the first table is printed, since the ratios in one client's row
  // need the figures of another.
  for (const Case& c : cases) {
    for (Client client : clients) results[{c.name, client}] = bench.Measure(c, client);
  }
  std::map<std::pair<std::string, bool>, Figures> readResults;
  for (const ReadCase& c : readCases) {
    readResults[{c.name, true}] = bench.MeasureRead(c, true);
    if (settings.bossac && !c.info) readResults[{c.name, false}] = bench.MeasureRead(c, false);
  }

  std::printf("## castorel-bench, %s\n\n", realtime ? "real time" : "virtual time");
  std::printf(
      "Each run: a fresh castorel-sim%s, the client as its own process, the image checked in the\n"
      "simulator's flash dump afterwards. %s. Load average before %s, after %s.\n\n",
      realtime ? " --realtime (every modelled delay slept)" : " (device time only, nothing slept)",
      realtime ? "Times are wall time from the client's start to its end"
               : "min and median are the simulator's device seconds; ratios use them",
      loadBefore.c_str(), LoadAverage().c_str());
  if (!cases.empty()) {
    PrintCases(cases);
    std::printf("\n");
    PrintResults(cases, clients, results, realtime);
    PrintPerPageCost(clients, results, realtime);
    PrintGoals(results, realtime);
    PrintCheck(cases, results, realtime);
  }
  if (!readCases.empty()) PrintReads(readCases, readResults, realtime);
  // The 6 ms, 1.216 MB/s and 1 ms in this text are typed out, not taken from the constants, so a
  // change to kPageSeconds or kUsbBytesPerSecond has to be repeated here.
  std::printf(
      "\nNotes:\n\n"
      "- Monitor-bound floor: pages x 6 ms (page write with auto-erase) + the bytes at 1.216 MB/s;\n"
      "  flash-bound floor: pages x 6 ms alone.\n"
      "- device s: the simulator's clock from the host's first command to its last reply.\n"
      "  programming s (flash busy), transfer s (S and R data) and round trips (replies the host\n"
      "  waited for, 1 ms each) split it by cause; they overlap.\n"
      "- castorel flash writes with auto-erase and has its applet compare every page written; it\n"
      "  sends only the chunks whose pages' CRC-32 differ on the device and ends with the device's\n"
      "  CRC-32 of the image's range. procedure alone (today) is the same procedure with its host's\n"
      "  defaults, as Castorel.exe runs it: every chunk, no end check. bossac -w -v is the\n"
      "  like-for-like peer, bossac -w writes without any check.\n"
      "- The simulator charges the code the chip runs: our estimate of ARM7TDMI cycles at 48 MHz\n"
      "  (sim/README.md).\n"
      "- castorel-sim's 3 ms for a page write without erase is our estimate, not a datasheet\n"
      "  figure, and it is all of bossac -e -w's advantage over a write with auto-erase: no case\n"
      "  here erases first.\n");
  return 0;
}
