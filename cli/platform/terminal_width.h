#pragma once
// The width of the terminal a stream writes to, measured anew at every call.

#include <optional>

namespace castorel::cli {

// True when `fd` is a terminal (on Windows a console).
bool IsTerminal(int fd);

// True when `fd` is a terminal that takes the escape sequences of a redrawn block: on Linux one
// whose TERM names a type known to move the cursor (TermMovesCursor); on Windows a console that
// accepts virtual-terminal processing, unless TERM says dumb.
bool TakesLiveProgress(int fd);

// The columns of the terminal on `fd` now; nullopt when it is no terminal or tells no size.
std::optional<int> MeasureColumns(int fd);

class TerminalWidth {
 public:
  explicit TerminalWidth(int fd);
  ~TerminalWidth();
  TerminalWidth(const TerminalWidth&) = delete;
  TerminalWidth& operator=(const TerminalWidth&) = delete;

  // Columns of the terminal; nullopt when `fd` is no terminal or tells no size.
  std::optional<int> Columns();

 private:
  int m_fd;
  std::optional<int> m_columns;
};

}  // namespace castorel::cli
