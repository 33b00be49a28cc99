// castorel-sim: a simulated AT91SAM7S256/512 in its SAM-BA boot monitor,
// served on a pseudo-terminal.
#include <algorithm>
#include <array>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/chip.h"
#include "sim/monitor_session.h"
#include "sim/pty_port.h"
#include "sim/sim_options.h"
#include "sim/sim_report.h"

namespace {

using namespace castorel::sim;

constexpr const char* kFooter =
    "Once the chip is ready the link path (or the pty slave's path without --link) is printed on stdout.\n"
    "SIGTERM, SIGINT or SIGHUP end the simulator cleanly: dump, report, link removed, exit code 0.\n"
    "Exit code 2: a bad command line; 1: a start-up failure. CASTOREL_SIM_TRACE=1 logs every command\n"
    "with its device time on stderr.";

volatile std::sig_atomic_t g_stop_requested = 0;

void on_stop_signal(int) { g_stop_requested = 1; }

// Stop signals stay blocked except while we wait, so they cannot cut into a
// command, and they always end a wait promptly.
sigset_t install_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, sig);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &stop_signals, &previous);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&previous, sig);
  return previous;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void log_line(std::string_view text) {
  std::fprintf(stderr, "castorel-sim: %.*s\n", static_cast<int>(text.size()), text.data());
}

void save_state(const SimOptions& options, Chip& chip) {
  try {
    if (!options.dump_file.empty()) write_flash_dump(options.dump_file, chip.flash());
    if (!options.report_file.empty()) write_report(options.report_file, chip);
  } catch (const std::exception& e) {
    log_line(e.what());
  }
}

void remove_link_if_ours(const std::string& link, const std::string& target) {
  if (link.empty()) return;
  std::array<char, 4096> buffer{};
  const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (n > 0 && std::string(buffer.data(), static_cast<size_t>(n)) == target) unlink(link.c_str());
}

// A slow link takes its share of bytes once per pause.
constexpr long kLinkPauseMs = 20;
// Also how late a host's first command may be seen: a real device answers as soon as the
// port opens, so this stays short.
constexpr long kHostPollMs = 2;

void pause_briefly(const sigset_t& wait_mask, long milliseconds) {
  const timespec pause{0, milliseconds * 1000 * 1000};
  ppoll(nullptr, 0, &pause, &wait_mask);
}

int run(const SimOptions& options) {
  const sigset_t wait_mask = install_stop_signals();

  ChipConfig config;
  config.model = options.model;
  config.chip_id = options.chip_id;
  config.all_regions_locked = options.locked;
  config.failing_page = options.prog_error_page;
  config.realtime = options.realtime;
  // The kernel may end a sleep up to 50 us late by default; every page's wait would carry it.
  if (options.realtime) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  if (!options.flash_image_file.empty()) config.flash_image = read_file(options.flash_image_file);
  Chip chip(config);
  chip.set_reset_handler([&] { save_state(options, chip); });

  PtyPort port(wait_mask);
  MonitorSession session(chip, port);
  session.set_log(log_line);
  if (std::getenv("CASTOREL_SIM_TRACE") != nullptr) session.set_trace(log_line);
  session.set_command_limit(options.drop_after ? options.drop_after : options.stall_after);

  if (!options.link.empty()) replace_symlink(port.slave_path(), options.link);
  std::printf("%s\n", options.link.empty() ? port.slave_path().c_str() : options.link.c_str());
  std::fflush(stdout);

  std::vector<uint8_t> buffer(16384);
  // A slow link takes a small share every pause; the pty holds the rest, so the host's
  // writes stall once its buffer is full.
  const size_t read_size =
      options.link_rate
          ? static_cast<size_t>(std::clamp<uint64_t>(options.link_rate * kLinkPauseMs / 1000, 1, buffer.size()))
          : buffer.size();
  bool host_present = false;
  while (!g_stop_requested) {
    if (!port.is_open()) {
      sigsuspend(&wait_mask);
      continue;
    }
    size_t received = 0;
    switch (port.read(std::span(buffer).first(read_size), received, -1)) {
      case PtyPort::ReadResult::Data:
        host_present = true;
        session.feed({buffer.data(), received});
        if (options.link_rate) pause_briefly(wait_mask, kLinkPauseMs);
        if (options.drop_after && session.limit_reached()) {
          remove_link_if_ours(options.link, port.slave_path());
          port.close(1000);
        }
        break;
      case PtyPort::ReadResult::HostAbsent:
        // A device on USB does not see the host close its port: a half-received command
        // or upload stays and takes the next host's bytes.
        if (host_present) {
          host_present = false;
          ++chip.stats().disconnects;
        }
        // The master reports EIO continuously until a host opens the port.
        pause_briefly(wait_mask, kHostPollMs);
        break;
      case PtyPort::ReadResult::NoData: break;
    }
  }
  save_state(options, chip);
  remove_link_if_ours(options.link, port.slave_path());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"A simulated AT91SAM7S256/512 in its SAM-BA boot monitor, served on a pseudo-terminal.", "castorel-sim"};
  app.footer(kFooter);
  SimOptions options;
  add_sim_options(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help ends with 0; every other parse error is a usage error.
    if (app.exit(e) == 0) return 0;
    return 2;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    log_line(e.what());
    return 1;
  }
}
