#pragma once
// What the tool takes a terminal to be able to do, from the name in TERM and the size it tells.

#include <cstddef>
#include <optional>
#include <string_view>

namespace castorel::cli {

// True for the terminal types known to move the cursor as a redrawn block needs (xterm and its
// kin, screen, tmux, rxvt, the Linux console, the VT100 family, alacritty, foot). Empty (TERM
// unset), "dumb" and any name not known get plain lines.
bool TermMovesCursor(std::string_view term);

// The columns prose is wrapped to on a terminal: its own width; when it tells none, COLUMNS as
// a shell or an editor's terminal sets it; else 80. 0 when the stream is no terminal.
std::size_t ProseColumns(bool terminal, std::optional<int> columns, const char* columnsVariable);

// ProseColumns of the stream on `fd`, as the system reports it now.
std::size_t ProseColumnsOf(int fd);

}  // namespace castorel::cli
