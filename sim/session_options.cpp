/*
 * Adds recording and replay to a command line that already has the simulator's options, and
 * prepares that command line for a recording's header. Replay makes --chip optional for the
 * parser, so SessionOptionsProblem has to ask for it again after parsing when no replay file was
 * given.
 */
#include "sim/session_options.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace castorel::sim {
namespace {

// An option that takes a path must be listed here, or RecordedSimCommandLine copies its path into
// the recording as typed.
constexpr std::array<const char*, 7> kPathOptions = {"--link",   "--dump",      "--report", "--flash-image",
                                                     "--record", "--usb-sysfs", "--replay"};

// What a replay has no use for: it simulates no chip and no USB side.
constexpr std::array<const char*, 16> kChipOptions = {
    "--chip",       "--chip-id",     "--locked",          "--gpnvm",        "--secure",    "--dump",
    "--drop-after", "--stall-after", "--prog-error-page", "--flash-image",  "--link-rate", "--usb-sysfs",
    "--usb-path",   "--runtime",     "--runtime-path",    "--runtime-delay"};

}  // namespace

void AddSessionOptions(CLI::App& app, SessionOptions& options) {
  app.add_option("--record", options.recordFile,
                 "write every byte from and to the host, with its time, into FILE (a new file), from the device's "
                 "side")
      ->option_text("FILE");
  CLI::Option* replay =
      app.add_option("--replay", options.replayFile,
                     "play the device side of a recorded session (castorel --record, castorel-sim --record): the "
                     "host's bytes are compared with it and the recorded replies given; a difference ends the "
                     "answers and the exit code is 1")
          ->option_text("FILE")
          ->check(CLI::ExistingFile);
  replay->excludes("--record");
  // Outside the try below on purpose of order: get_option throws OptionNotFound if --chip has not
  // been declared yet.
  app.get_option("--chip")->required(false);
  for (const char* name : kChipOptions) {
    try {
      replay->excludes(app.get_option(name));
    } catch (const CLI::OptionNotFound&) {
      // An option another build of the simulator does not have.
    }
  }
}

std::string SessionOptionsProblem(const SimOptions& sim, const SessionOptions& session) {
  if (sim.model == nullptr && session.replayFile.empty()) return "--chip is required (or --replay FILE)";
  return {};
}

// For example, "/opt/bin/sim --dump=/a/b --link /tmp/x --locked" becomes "sim --dump=<path> --link
// <path> --locked". The program itself keeps only its file name.
std::vector<std::string> RecordedSimCommandLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (i == 0) {
      words.push_back(std::filesystem::path(word).filename().string());
      continue;
    }
    const std::size_t equals = word.find('=');
    // Without '=' the position is npos and the name is the whole word.
    const std::string name = word.substr(0, equals);
    const bool path = std::find_if(kPathOptions.begin(), kPathOptions.end(),
                                   [&](const char* p) { return name == p; }) != kPathOptions.end();
    if (!path) {
      words.push_back(word);
    } else if (equals != std::string::npos) {
      words.push_back(name + "=<path>");
    } else {
      words.push_back(word);
      // The value is skipped along with its option, so it is never looked at as an option itself;
      // an option standing last gets no placeholder.
      if (i + 1 < arguments.size()) {
        words.push_back("<path>");
        ++i;
      }
    }
  }
  return words;
}

}  // namespace castorel::sim
