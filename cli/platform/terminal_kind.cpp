#include "cli/platform/terminal_kind.h"

#include <cstdlib>
#include <string>

#include "cli/platform/terminal_width.h"

namespace castorel::cli {

bool TermMovesCursor(std::string_view term) {
  // A family name stands for every variant of it (xterm-256color, screen.xterm, rxvt-unicode).
  for (const std::string_view family : {"xterm", "screen", "tmux", "rxvt", "vt1", "alacritty", "foot"}) {
    if (term.substr(0, family.size()) == family) return true;
  }
  return term == "linux";
}

std::size_t ProseColumns(bool terminal, std::optional<int> columns, const char* columnsVariable) {
  if (!terminal) return 0;
  if (columns && *columns > 0) return static_cast<std::size_t>(*columns);
  if (columnsVariable != nullptr) {
    char* end = nullptr;
    const long value = std::strtol(columnsVariable, &end, 10);
    if (end != columnsVariable && *end == '\0' && value > 0 && value <= 10000) return static_cast<std::size_t>(value);
  }
  return 80;
}

std::size_t ProseColumnsOf(int fd) { return ProseColumns(IsTerminal(fd), MeasureColumns(fd), std::getenv("COLUMNS")); }

}  // namespace castorel::cli
