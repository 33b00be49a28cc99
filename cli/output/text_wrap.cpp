#include "cli/output/text_wrap.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace castorel::cli {
namespace {

// Code points a terminal shows two columns wide (East Asian Wide and Fullwidth).
bool IsWide(std::uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

struct Word {
  std::string_view gap;  // the spaces before it on the line
  std::string_view text;
};

// Continuation lines start at `hang` columns, or under the line's first word when it is npos.
std::string WrapLine(std::string_view line, std::size_t room, std::size_t hang) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos || DisplayColumns(line) <= room) return std::string(line);
  const std::string indent =
      hang == std::string_view::npos ? std::string(line.substr(0, first)) : std::string(hang, ' ');
  std::size_t start = first;
  std::vector<Word> words;
  while (start < line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    const std::size_t gapStart = words.empty() ? start : line.find_last_not_of(' ', start - 1) + 1;
    words.push_back({line.substr(gapStart, start - gapStart), line.substr(start, end - start)});
    start = line.find_first_not_of(' ', end);
    if (start == std::string_view::npos) break;
  }
  std::string out(line.substr(0, first));
  std::size_t used = first;
  bool lineHasWord = false;
  for (const Word& word : words) {
    const std::size_t width = DisplayColumns(word.text);
    if (lineHasWord && used + DisplayColumns(word.gap) + width > room) {
      out += "\n";
      out += indent;
      used = DisplayColumns(indent);
      lineHasWord = false;
    }
    if (lineHasWord) {
      out += word.gap;
      used += DisplayColumns(word.gap);
    }
    out += word.text;
    used += width;
    lineHasWord = true;
  }
  return out;
}

}  // namespace

std::size_t DisplayColumns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    columns += IsWide(code) ? 2 : 1;
    i += length;
  }
  return columns;
}

namespace {

// A help entry "  --name TYPE   What it does": where its description (the text after the first
// gap of two spaces or more) starts, in bytes; npos for other lines.
std::size_t DescriptionStart(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string_view::npos;
  const std::size_t gap = line.find("  ", first);
  return gap == std::string_view::npos ? std::string_view::npos : line.find_first_not_of(' ', gap);
}

// Where a description goes when the terminal is too narrow for the options' column.
constexpr std::size_t kNarrowIndent = 6;

std::string WrapHelpLine(std::string_view line, std::size_t room) {
  if (DisplayColumns(line) <= room) return std::string(line);
  const std::size_t description = DescriptionStart(line);
  if (description == std::string_view::npos) {
    // A description on a line of its own below a long name: deep in, unless that leaves too little.
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos && first + 20 > room && first > kNarrowIndent) {
      return WrapLine(std::string(kNarrowIndent, ' ') + std::string(line.substr(first)), room, std::string_view::npos);
    }
    return WrapLine(line, room, std::string_view::npos);
  }
  const std::size_t hang = DisplayColumns(line.substr(0, description));
  if (hang + 20 <= room) return WrapLine(line, room, hang);
  // Too narrow for the description's column: the entry's name alone, its description below it.
  const std::size_t first = line.find_first_not_of(' ');
  const std::string_view name = line.substr(0, line.find_last_not_of(' ', description - 1) + 1);
  return WrapLine(name, room, std::string_view::npos) + "\n" +
         WrapLine(std::string(std::max(first + 4, kNarrowIndent), ' ') + std::string(line.substr(description)), room,
                  std::string_view::npos);
}

std::string WrapLines(std::string_view text, std::size_t columns, bool help) {
  if (columns == 0) return std::string(text);
  const std::size_t room = columns > 1 ? columns - 1 : 1;
  std::string out;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    out += help ? WrapHelpLine(line, room) : WrapLine(line, room, std::string_view::npos);
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string WrapText(std::string_view text, std::size_t columns) { return WrapLines(text, columns, false); }

std::string WrapHelpText(std::string_view text, std::size_t columns) { return WrapLines(text, columns, true); }

}  // namespace castorel::cli
