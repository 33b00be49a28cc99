/*
 * Keeps scrolling output and one redrawn tally line from mixing on a terminal. Device and Notice
 * erase the tally, write their text and draw it again, all under one mutex. The shown flag records
 * whether there is a line to erase.
 */
#include "cli/flash/station_board.h"

#include <cstdio>

#include "cli/platform/terminal_width.h"

namespace castorel::cli {
namespace {

void Put(std::FILE* stream, const std::string& text) {
  if (text.empty()) return;
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

void StationBoard::ClearTally() {
  if (!m_shown) return;
  Put(stderr, "\r\x1b[K");
  m_shown = false;
}

void StationBoard::DrawTally() {
  if (!m_live || m_tally.empty()) return;
  // One column is left free, so that the line never wraps.
  const int columns = MeasureColumns(2).value_or(80);
  std::string text = m_tally;
  // With 80 columns a longer text is cut to 79 bytes. The check for more than one column keeps the
  // subtraction from reaching zero or below.
  if (columns > 1 && text.size() > static_cast<std::size_t>(columns - 1)) text.resize(columns - 1);
  // Erasing to the line's end after the text removes what a longer earlier tally left there.
  Put(stderr, "\r" + text + "\x1b[K");
  m_shown = true;
}

void StationBoard::Device(const std::string& out, const std::string& err) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  ClearTally();
  Put(stdout, out);
  Put(stderr, err);
  DrawTally();
}

void StationBoard::Notice(const std::string& text) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  ClearTally();
  Put(stderr, text);
  DrawTally();
}

void StationBoard::Tally(const std::string& text) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (text == m_tally && m_shown) return;
  m_tally = text;
  DrawTally();
}

void StationBoard::Close() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  ClearTally();
  m_live = false;
}

}  // namespace castorel::cli
