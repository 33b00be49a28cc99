// castorel-bench: full flash updates on castorel-sim's timing model, our programming run next
// to the peer flasher bossac on the same simulated chip, with the physical floor.
//
//   castorel-bench [--realtime] [--size BYTES] [--chip sam7s256|sam7s512] [--no-bossac]
//
// Prints figures only; it never fails on a figure (exit 1 only when it cannot run at all).

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "samba/programming_procedure.h"
#include "samba/samba_client.h"
#include "tests/client/sim_process.h"

namespace {

using castorel::testing::ReadFileBytes;
using castorel::testing::SimProcess;
using castorel::testing::WriteFileBytes;

constexpr double kPageSeconds = 0.006;
constexpr double kUsbBytesPerSecond = 1.216e6;
constexpr std::size_t kPageBytes = 256;

struct Chip {
  std::string name;
  std::size_t flashBytes;
};

struct Measure {
  bool ran = false;
  bool correct = false;
  double deviceSeconds = 0;
  double wallSeconds = 0;
  std::string note;
};

class BenchHost final : public castorel::ProgrammingHost {
 public:
  BenchHost(std::string port, const std::vector<std::uint8_t>& image)
      : port_(std::move(port)), view_{static_cast<std::int32_t>(image.size()), image.data()} {}
  std::optional<std::string> AskDeviceName() override { return port_; }
  const castorel::FirmwareView* AskFirmware() override { return &view_; }
  void ProgramStep(std::uint32_t, std::uint32_t) override {}
  void ProgrammingDone(std::int32_t, castorel::HResult) override {}

 private:
  std::string port_;
  castorel::FirmwareView view_;
};

class BenchPlatform final : public castorel::ProgrammingPlatform {
 public:
  castorel::HResult InitializeCom() override { return castorel::kSOk; }
  void UninitializeCom() override {}
  std::unique_ptr<castorel::BootLibrary> CreateBootLibrary() override {
    return std::make_unique<castorel::SambaClient>();
  }
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override {
    auto applet = ReadFileBytes(CASTOREL_APPLET_PATH);
    if (applet.empty()) return std::nullopt;
    return applet;
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::vector<std::string> SimArgs(bool realtime, const std::string& flashImage) {
  std::vector<std::string> args;
  if (realtime) args.push_back("--realtime");
  if (!flashImage.empty()) args.insert(args.end(), {"--flash-image", flashImage});
  return args;
}

bool FlashHolds(const SimProcess& sim, const std::vector<std::uint8_t>& image) {
  const std::vector<std::uint8_t> dump = sim.Dump();
  return dump.size() >= image.size() && std::equal(image.begin(), image.end(), dump.begin());
}

Measure RunOurs(const Chip& chip, const std::vector<std::uint8_t>& image, const std::string& before, bool realtime) {
  Measure m;
  SimProcess sim(CASTOREL_SIM_PATH);
  if (!sim.Start(chip.name, SimArgs(realtime, before))) {
    m.note = sim.error();
    return m;
  }
  BenchHost host(sim.link().string(), image);
  BenchPlatform platform;
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t result = castorel::RunProgramming(platform, host);
  m.wallSeconds = Seconds(start);
  sim.Stop();
  m.ran = true;
  m.deviceSeconds = sim.ReportValue("virtual_seconds").value_or(-1);
  m.correct = result == 0 && FlashHolds(sim, image);
  if (result != 0) m.note = "result " + std::to_string(result);
  return m;
}

Measure RunBossac(const Chip& chip, const std::vector<std::uint8_t>& image, const std::string& before, bool realtime,
                  const std::string& workFolder) {
  Measure m;
  SimProcess sim(CASTOREL_SIM_PATH);
  if (!sim.Start(chip.name, SimArgs(realtime, before))) {
    m.note = sim.error();
    return m;
  }
  const std::string imagePath = workFolder + "/bossac-image.bin";
  WriteFileBytes(imagePath, image);
  // The link's name contains "ttyACM", so bossac takes its USB (raw binary) path.
  const std::string command = "timeout 300 bossac -p '" + sim.link().string() + "' -w '" + imagePath + "' > '" +
                              workFolder + "/bossac.log' 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  m.wallSeconds = Seconds(start);
  sim.Stop();
  m.ran = true;
  m.deviceSeconds = sim.ReportValue("virtual_seconds").value_or(-1);
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.correct = exitCode == 0 && FlashHolds(sim, image);
  if (exitCode != 0) m.note = "bossac exit " + std::to_string(exitCode);
  return m;
}

bool HaveBossac() { return std::system("command -v bossac > /dev/null 2>&1") == 0; }

std::string Cell(double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool realtime = false;
  bool bossac = true;
  std::optional<std::size_t> size;
  std::vector<Chip> chips = {{"sam7s256", 0x40000}, {"sam7s512", 0x80000}};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--realtime") {
      realtime = true;
    } else if (arg == "--no-bossac") {
      bossac = false;
    } else if (arg == "--size" && i + 1 < argc) {
      size = std::strtoul(argv[++i], nullptr, 0);
    } else if (arg == "--chip" && i + 1 < argc) {
      const std::string name = argv[++i];
      std::erase_if(chips, [&](const Chip& c) { return c.name != name; });
    } else {
      std::fprintf(stderr, "usage: castorel-bench [--realtime] [--size BYTES] [--chip sam7s256|sam7s512] [--no-bossac]\n");
      return 2;
    }
  }
  if (chips.empty()) {
    std::fprintf(stderr, "castorel-bench: unknown chip\n");
    return 2;
  }
  if (bossac && !HaveBossac()) {
    std::printf("bossac is not installed: its columns stay empty (Debian package bossa-cli)\n");
    bossac = false;
  }
  SimProcess scratch(CASTOREL_SIM_PATH);  // a private folder for the image files
  const std::string work = scratch.folder().string();

  std::printf("castorel-bench: full updates on castorel-sim's timing model (%s)\n",
              realtime ? "real time: every modelled delay is slept" : "virtual time: no sleeping");
  std::printf("device s = the simulator's virtual device seconds; wall s = host wall clock of the run\n");
  std::printf("floor = pages x 6 ms + bytes at 1.216 MB/s; ours = castorel's programming run; bossac = bossac -w\n");
  std::printf("(write with page auto-erase, as ours; no erase-all, no read-back verify, no reset)\n\n");
  std::printf("%-9s %8s %-8s %8s | %8s %7s %7s %3s | %8s %7s %7s %3s | %9s\n", "chip", "image", "case", "floor s",
              "device s", "/floor", "wall s", "ok", "device s", "/floor", "wall s", "ok", "ours/peer");

  for (const Chip& chip : chips) {
    const std::size_t bytes = size ? std::min(*size, chip.flashBytes) : chip.flashBytes;
    std::mt19937 random(static_cast<unsigned>(bytes));
    std::vector<std::uint8_t> image(bytes);
    for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random());
    const std::string imageFile = work + "/" + chip.name + "-image.bin";
    WriteFileBytes(imageFile, image);
    const double pages = static_cast<double>((bytes + kPageBytes - 1) / kPageBytes);
    const double floor = pages * kPageSeconds + static_cast<double>(bytes) / kUsbBytesPerSecond;

    struct Case {
      const char* name;
      std::string before;  // the flash at the start: blank, or already this image
    };
    for (const Case& c : {Case{"blank", ""}, Case{"re-flash", imageFile}}) {
      const Measure ours = RunOurs(chip, image, c.before, realtime);
      const Measure peer = bossac ? RunBossac(chip, image, c.before, realtime, work) : Measure{};
      const auto columns = [&](const Measure& m) {
        if (!m.ran) return std::string("        -       -       -   -");
        return Cell(m.deviceSeconds, "%8.3f") + " " + Cell(m.deviceSeconds / floor, "%7.3f") + " " +
               Cell(m.wallSeconds, "%7.3f") + " " + (m.correct ? " ok" : "BAD");
      };
      const std::string ratio = ours.ran && peer.ran && peer.deviceSeconds > 0
                                    ? Cell(ours.deviceSeconds / peer.deviceSeconds, "%9.3f")
                                    : std::string("        -");
      std::printf("%-9s %5zu KB %-8s %8.3f | %s | %s | %s\n", chip.name.c_str(), bytes / 1024, c.name, floor,
                  columns(ours).c_str(), columns(peer).c_str(), ratio.c_str());
      for (const Measure* m : {&ours, &peer}) {
        if (!m->note.empty()) std::printf("          note: %s\n", m->note.c_str());
      }
      std::fflush(stdout);
    }
  }
  std::printf("\ntargets: ours <= 1.05 x floor on a blank chip, re-flash <= 0.1 x floor, below bossac,\n"
              "         a 512 KB update under 3 s wall time in virtual time\n");
  return 0;
}
