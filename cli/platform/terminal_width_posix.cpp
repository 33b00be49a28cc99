#include "cli/platform/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/platform/terminal_kind.h"

namespace castorel::cli {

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

TerminalWidth::TerminalWidth(int fd) : m_fd(fd) {}

TerminalWidth::~TerminalWidth() = default;

// Asked at every call: a resize signal goes only to the terminal's foreground process group,
// and one that never comes must not leave the board drawn for a wider screen. The call is cheap
// beside a redraw.
std::optional<int> TerminalWidth::Columns() {
  m_columns = MeasureColumns(m_fd);
  return m_columns;
}

}  // namespace castorel::cli
