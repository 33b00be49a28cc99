#include "cli/terminal_width.h"

#include <windows.h>
#include <io.h>

namespace castorel::cli {
namespace {

HANDLE ConsoleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

bool TakesLiveProgress(int fd) {
  const HANDLE console = ConsoleOf(fd);
  DWORD mode = 0;
  // A file, a pipe or the NUL device has no console mode.
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// A console tells its size on every call; nothing to watch.
TerminalWidth::TerminalWidth(int fd) : m_fd(fd) {}

TerminalWidth::~TerminalWidth() = default;

std::optional<int> TerminalWidth::Columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  m_columns.reset();
  if (::GetConsoleScreenBufferInfo(ConsoleOf(m_fd), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) m_columns = columns;
  }
  return m_columns;
}

}  // namespace castorel::cli
