// castorel flash: one programming run, the same one the program's wizard starts, against a
// boot monitor on a serial port (a USB CDC tty, a "\usb\..." name from castorel scan, or the
// simulator's link), with a progress bar on stderr.
//
// Where the files come from:
//   image   --image FILE, else the current image of the model in DIR/firmware, chosen as the
//           program chooses it (newest version first);
//   applet  DIR/applets/applet-flash-at91sam7s512.bin, as the program reads it relative to its
//           folder; when DIR has none, the applets folder beside this executable, then the
//           build tree's program folder (<build>/program/applets).

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "applet/applet_mailbox.h"
#include "catalogue/firmware_catalogue.h"
#include "catalogue/text_encoding.h"
#include "cli/commands.h"
#include "cli/model_option.h"
#include "samba/device_errors.h"
#include "samba/programming_errors.h"
#include "samba/programming_procedure.h"
#include "samba/samba_client.h"

namespace {

namespace fs = std::filesystem;
using castorel::BootLibrary;
using castorel::HResult;

constexpr char kAppletRelativePath[] = "applets/applet-flash-at91sam7s512.bin";
constexpr std::uint32_t kChipIdRegister = 0xFFFFF240;

struct FlashOptions {
  std::string port;
  std::optional<castorel::DeviceType> model;
  std::string image;
  std::string dir;
};

bool ParseFlashOptions(const std::vector<std::string>& args, FlashOptions* options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    std::string value;
    if (name != "--port" && name != "--model" && name != "--image" && name != "--dir") {
      std::fprintf(stderr, "castorel flash: unknown option '%s'\n", arg.c_str());
      return false;
    }
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    }
    if (value.empty()) {
      std::fprintf(stderr, "castorel flash: %s needs a value\n", name.c_str());
      return false;
    }
    if (name == "--port") {
      options->port = value;
    } else if (name == "--image") {
      options->image = value;
    } else if (name == "--dir") {
      options->dir = value;
    } else {
      options->model = ParseModelName(value);
      if (!options->model) {
        std::fprintf(stderr, "castorel flash: unknown model '%s' (expected VI640 or VI680)\n", value.c_str());
        return false;
      }
    }
  }
  if (options->port.empty()) {
    std::fprintf(stderr, "castorel flash: --port is required\n");
    return false;
  }
  // Writing one model's firmware into the other would leave a device that does not start.
  if (!options->model && options->image.empty()) {
    std::fprintf(stderr, "castorel flash: name the model (--model) or the image (--image)\n");
    return false;
  }
  return true;
}

// nullopt, with errno set, when the path is no readable regular file. A folder opens as a
// stream on Linux and then fails its first read by throwing.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    errno = EISDIR;
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::ios_base::failure&) {
    errno = EIO;
    return std::nullopt;
  }
}

fs::path ExecutableFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

// "[#########           ]  45% 118784/262144 bytes": redrawn in place on a terminal, one
// line per tenth in a log.
class ProgressBar {
 public:
  void Show(std::uint32_t done, std::uint32_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(static_cast<std::uint64_t>(done) * 100 / total);
    if (percent == lastPercent_) return;
    if (!terminal_ && percent / 10 == lastPercent_ / 10 && percent != 100) return;
    lastPercent_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "%s[%s%s] %3d%% %u/%u bytes%s", terminal_ ? "\r" : "", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent, done, total, terminal_ ? "" : "\n");
    std::fflush(stderr);
    drawn_ = true;
  }
  void Finish() {
    if (drawn_ && terminal_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  bool terminal_ = ::isatty(STDERR_FILENO) != 0;
  int lastPercent_ = -1;
  bool drawn_ = false;
};

// Passes every call to the client and keeps the chip ID the run reads, for the message.
class ChipIdWatch final : public BootLibrary {
 public:
  ChipIdWatch(std::unique_ptr<BootLibrary> inner, std::optional<std::uint32_t>* chipId)
      : inner_(std::move(inner)), chipId_(chipId) {}
  HResult Close(std::int32_t h) override { return inner_->Close(h); }
  HResult Open(const char* name, std::int32_t* h) override { return inner_->Open(name, h); }
  HResult WriteWord(std::int32_t h, std::uint32_t v, std::uint32_t a, std::int32_t* e) override {
    return inner_->WriteWord(h, v, a, e);
  }
  HResult WriteBlock(std::int32_t h, std::uint32_t a, const std::uint8_t* b, std::int32_t n,
                     std::int32_t* e) override {
    return inner_->WriteBlock(h, a, b, n, e);
  }
  HResult ReadWord(std::int32_t h, std::uint32_t* v, std::uint32_t a, std::int32_t* e) override {
    const HResult hr = inner_->ReadWord(h, v, a, e);
    if (a == kChipIdRegister && !castorel::Failed(hr) && e && *e == 0 && v) *chipId_ = *v;
    return hr;
  }
  HResult Go(std::int32_t h, std::uint32_t a, std::int32_t* e) override { return inner_->Go(h, a, e); }
  HResult Scan(char** names) override { return inner_->Scan(names); }

 private:
  std::unique_ptr<BootLibrary> inner_;
  std::optional<std::uint32_t>* chipId_;
};

class CliPlatform final : public castorel::ProgrammingPlatform {
 public:
  CliPlatform(std::vector<fs::path> appletCandidates, std::optional<std::uint32_t>* chipId)
      : appletCandidates_(std::move(appletCandidates)), chipId_(chipId) {}
  HResult InitializeCom() override { return castorel::kSOk; }  // no COM on this side
  void UninitializeCom() override {}
  std::unique_ptr<BootLibrary> CreateBootLibrary() override {
    return std::make_unique<ChipIdWatch>(std::make_unique<castorel::SambaClient>(), chipId_);
  }
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override {
    for (const fs::path& candidate : appletCandidates_) {
      std::error_code ec;
      if (!fs::is_regular_file(candidate, ec)) continue;
      usedApplet_ = candidate;
      return ReadWholeFile(candidate);
    }
    return std::nullopt;
  }
  const fs::path& usedApplet() const { return usedApplet_; }

 private:
  std::vector<fs::path> appletCandidates_;
  std::optional<std::uint32_t>* chipId_;
  fs::path usedApplet_;
};

class CliHost final : public castorel::ProgrammingHost {
 public:
  CliHost(std::string port, const std::vector<std::uint8_t>* image) : port_(std::move(port)) {
    if (image && !image->empty()) {
      view_.count = static_cast<std::int32_t>(image->size());
      view_.bytes = image->data();
      hasImage_ = true;
    }
  }
  std::optional<std::string> AskDeviceName() override { return port_; }
  // The program hands out no image of no bytes either.
  const castorel::FirmwareView* AskFirmware() override { return hasImage_ ? &view_ : nullptr; }
  void ProgramStep(std::uint32_t written, std::uint32_t count) override { bar_.Show(written, count); }
  void ProgrammingDone(std::int32_t result, HResult lastHr) override {
    bar_.Finish();
    result_ = result;
    lastHr_ = lastHr;
  }
  std::int32_t result() const { return result_; }
  HResult lastHr() const { return lastHr_; }

 private:
  std::string port_;
  castorel::FirmwareView view_;
  bool hasImage_ = false;
  ProgressBar bar_;
  std::int32_t result_ = castorel::ProgrammingResult::kInternalFailure;
  HResult lastHr_ = castorel::kSOk;
};

const char* AppletStatusText(std::int32_t status) {
  switch (status) {
    case APPLET_STATUS_UNKNOWN_COMMAND: return "the flash applet did not know a command";
    case APPLET_STATUS_BAD_ARGUMENT: return "the flash applet refused an argument";
    case APPLET_STATUS_UNKNOWN_CHIP: return "the flash applet does not know this chip";
    case APPLET_STATUS_NO_BUFFER: return "the flash applet found no room for its buffer";
    case APPLET_STATUS_BAD_REGION: return "a lock region beyond the flash was named";
    case APPLET_STATUS_BEYOND_FLASH: return "the image reaches beyond the flash";
    case APPLET_STATUS_LOCKED: return "a flash page is locked";
    case APPLET_STATUS_PROGRAM_ERROR: return "the flash controller reported a programming error";
    case APPLET_STATUS_TIMEOUT: return "the flash controller did not become ready";
    case APPLET_STATUS_VERIFY_FAILED: return "a programmed page does not hold the image";
    case APPLET_STATUS_STILL_LOCKED: return "a lock region stayed locked";
    default: return nullptr;
  }
}

struct RunFacts {
  std::optional<std::uint32_t> chipId;
  std::size_t imageBytes = 0;
  std::string imageSource;
  std::string appletSource;
};

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Sentence(std::int32_t result, HResult lastHr, const RunFacts& facts) {
  namespace R = castorel::ProgrammingResult;
  if (result == R::kSuccess) return "Firmware written and device reset.";
  std::string why;
  switch (result) {
    case R::kComInitFailed: why = "the programming thread could not start (" + Hex(static_cast<std::uint32_t>(lastHr)) + ")"; break;
    case R::kChipNotAccepted:
      why = "the chip is not an AT91SAM7S256/512";
      if (facts.chipId) why += " (chip ID " + Hex(*facts.chipId) + ")";
      break;
    case R::kNoFirmware: why = "there is no firmware image (" + facts.imageSource + ")"; break;
    case R::kAppletMissing: why = "the flash applet cannot be read (" + facts.appletSource + ")"; break;
    case R::kComError: why = "a boot-library call failed with HRESULT " + Hex(static_cast<std::uint32_t>(lastHr)); break;
    case R::kImageTooLarge: why = "the image (" + std::to_string(facts.imageBytes) + " bytes) is larger than the chip's flash"; break;
    case R::kAppletBufferInvalid: why = "the flash applet reported an unusable buffer"; break;
    case R::kAppletWroteNothing: why = "the flash applet wrote nothing"; break;
    case R::kAppletWroteTooMuch: why = "the flash applet reported more bytes than it was given"; break;
    case R::kOutOfMemory: why = "memory ran out"; break;
    case R::kDeviceNameUnconvertible: why = "the port name cannot be used"; break;
    case R::kInternalFailure: why = "an internal failure ended the run"; break;
    default:
      if (const char* text = castorel::DeviceError::Describe(result)) why = text;
      else if (const char* status = AppletStatusText(result)) why = status;
      else why = "the device reported code " + Hex(static_cast<std::uint32_t>(result));
  }
  return "Programming failed: result " + Hex(static_cast<std::uint32_t>(result)) + ", " + why + ".";
}

fs::path Absolute(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? fs::path(path) : absolute;
}

}  // namespace

int RunFlashCommand(const std::vector<std::string>& args) {
  FlashOptions options;
  if (!ParseFlashOptions(args, &options)) {
    std::fprintf(stderr, "usage: castorel flash --port PORT [--model VI640|VI680] [--image FILE] [--dir DIR]\n");
    return 2;
  }
  RunFacts facts;
  std::vector<std::uint8_t> image;
  if (!options.image.empty()) {
    auto bytes = ReadWholeFile(options.image);
    if (!bytes) {
      std::fprintf(stderr, "castorel flash: cannot read image '%s': %s\n", options.image.c_str(), std::strerror(errno));
      return 1;
    }
    image = std::move(*bytes);
    facts.imageSource = options.image;
  }
  // A port given as a relative path (a simulator's link) keeps naming the same file after
  // the change of folder below.
  std::string port = options.port;
  if (!castorel::IsUsbMonitorName(port) && port.find('/') != std::string::npos && port.front() != '/') {
    port = Absolute(port).string();
  }
  const fs::path exeFolder = ExecutableFolder();
  // The catalogue and the applet are found relative to the current folder, as in the program.
  if (!options.dir.empty() && ::chdir(options.dir.c_str()) != 0) {
    std::fprintf(stderr, "castorel flash: cannot open folder '%s': %s\n", options.dir.c_str(), std::strerror(errno));
    return 1;
  }
  if (options.image.empty()) {
    castorel::FirmwareCatalogue catalogue;
    catalogue.ScanCatalogue();
    const castorel::Firmware* current = catalogue.CurrentImage(*options.model);
    facts.imageSource = "no " + ModelName(*options.model) + " image in firmware/";
    if (current) {
      const std::string path = castorel::Utf8FromWide(current->file.FullPath());
      auto bytes = ReadWholeFile(path);
      if (!bytes) {
        std::fprintf(stderr, "castorel flash: cannot read image '%s'\n", path.c_str());
        return 1;
      }
      image = std::move(*bytes);
      facts.imageSource = path;
      std::printf("Image: %s (version %s)\n", path.c_str(),
                  castorel::Utf8FromWide(castorel::ImageVersionText(*current)).c_str());
    }
  }
  if (!image.empty()) std::printf("Image size: %zu bytes\n", image.size());
  facts.imageBytes = image.size();
  if (image.size() > static_cast<std::size_t>(INT32_MAX)) {
    std::fprintf(stderr, "castorel flash: image '%s' is too large\n", facts.imageSource.c_str());
    return 1;
  }

  std::vector<fs::path> applets{kAppletRelativePath};
  if (!exeFolder.empty()) {
    applets.push_back(exeFolder / kAppletRelativePath);
    applets.push_back(exeFolder.parent_path() / "program" / kAppletRelativePath);
  }
  for (const fs::path& candidate : applets) facts.appletSource += (facts.appletSource.empty() ? "" : ", ") + candidate.string();

  std::printf("Device: %s\n", options.port.c_str());
  std::fflush(stdout);
  CliPlatform platform(applets, &facts.chipId);
  CliHost host(port, &image);
  const std::int32_t result = castorel::RunProgramming(platform, host);
  if (!platform.usedApplet().empty()) facts.appletSource = platform.usedApplet().string();
  if (facts.chipId) std::printf("Chip ID: 0x%08X\n", *facts.chipId);
  std::printf("Result: 0x%X (last HRESULT 0x%08X)\n%s\n", static_cast<std::uint32_t>(result),
              static_cast<std::uint32_t>(host.lastHr()), Sentence(result, host.lastHr(), facts).c_str());
  std::fflush(stdout);
  return result == castorel::ProgrammingResult::kSuccess ? 0 : 1;
}
