/*
 * Caches the width and measures it again once the SIGWINCH handler has raised the shared resize
 * count.
 */
#include "cli/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace castorel::cli {
namespace {

std::atomic<unsigned> g_resizes{0};
struct sigaction g_previous {};

void OnResize(int) { g_resizes.fetch_add(1); }

}  // namespace

bool TakesLiveProgress(int fd) { return ::isatty(fd) != 0; }

TerminalWidth::TerminalWidth(int fd) : m_fd(fd) {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  // Restartable system calls interrupted by a resize resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, &g_previous);
}

TerminalWidth::~TerminalWidth() { ::sigaction(SIGWINCH, &g_previous, nullptr); }

std::optional<int> TerminalWidth::Columns() {
  // Read before measuring, so a resize in between makes the next call measure again.
  const unsigned resizes = g_resizes.load();
  if (m_measured && resizes == m_measuredAt) return m_columns;
  m_measured = true;
  m_measuredAt = resizes;
  winsize size{};
  // A failed measurement is cached too, as nullopt until the next resize.
  m_columns.reset();
  if (::ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) m_columns = size.ws_col;
  return m_columns;
}

}  // namespace castorel::cli
