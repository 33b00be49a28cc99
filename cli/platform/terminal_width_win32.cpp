#include "cli/platform/terminal_width.h"

#include <windows.h>
#include <io.h>

#include <cstdlib>
#include <string_view>

namespace castorel::cli {
namespace {

HANDLE ConsoleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

bool IsTerminal(int fd) {
  DWORD mode = 0;
  const HANDLE console = ConsoleOf(fd);
  return console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode);
}

bool TakesLiveProgress(int fd) {
  // A console sets no TERM; one set to dumb (an editor's shell) asks for plain lines.
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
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

std::optional<int> MeasureColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(ConsoleOf(fd), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return std::nullopt;
}

std::optional<int> TerminalWidth::Columns() {
  m_columns = MeasureColumns(m_fd);
  return m_columns;
}

}  // namespace castorel::cli
