#include "cli/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace castorel::cli {

bool TakesLiveProgress(int fd) { return ::isatty(fd) != 0; }

TerminalWidth::TerminalWidth(int fd) : m_fd(fd) {}

TerminalWidth::~TerminalWidth() = default;

// Asked at every call: a resize signal goes only to the terminal's foreground process group,
// and one that never comes must not leave the board drawn for a wider screen. The call is cheap
// beside a redraw.
std::optional<int> TerminalWidth::Columns() {
  winsize size{};
  m_columns.reset();
  if (::ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) m_columns = size.ws_col;
  return m_columns;
}

}  // namespace castorel::cli
