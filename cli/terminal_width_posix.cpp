#include "cli/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "cli/terminal_kind.h"

namespace castorel::cli {
namespace {

std::atomic<unsigned> g_resizes{0};
struct sigaction g_previous {};

void OnResize(int) { g_resizes.fetch_add(1); }

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) != 0; }

bool TakesLiveProgress(int fd) {
  const char* term = std::getenv("TERM");
  return IsTerminal(fd) && TermMovesCursor(term == nullptr ? "" : term);
}

std::optional<int> MeasureColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return std::nullopt;
}

TerminalWidth::TerminalWidth(int fd) : m_fd(fd) {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, &g_previous);
}

TerminalWidth::~TerminalWidth() { ::sigaction(SIGWINCH, &g_previous, nullptr); }

std::optional<int> TerminalWidth::Columns() {
  const unsigned resizes = g_resizes.load();
  if (m_measured && resizes == m_measuredAt) return m_columns;
  m_measured = true;
  m_measuredAt = resizes;
  m_columns = MeasureColumns(m_fd);
  return m_columns;
}

}  // namespace castorel::cli
