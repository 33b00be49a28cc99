#pragma once
// Station mode's output as it goes: each finished device's line on stdout, flushed at once (a
// production log is followed with tail -f), why a device failed on stderr, and on a terminal one
// tally line at the foot of stderr, redrawn in place. Safe to use from any thread.

#include <mutex>
#include <string>

namespace castorel::cli {

class StationBoard {
 public:
  // `liveTally`: stderr takes a redrawn line (a terminal that moves the cursor, not --quiet).
  explicit StationBoard(bool liveTally) : m_live(liveTally) {}
  ~StationBoard() { Close(); }
  StationBoard(const StationBoard&) = delete;
  StationBoard& operator=(const StationBoard&) = delete;

  // `out` to stdout, `err` (whole lines, may be empty) to stderr, above the tally.
  void Device(const std::string& out, const std::string& err);
  // Whole lines on stderr, above the tally.
  void Notice(const std::string& text);
  // The tally's new text; shown only on a live terminal, cut to its width.
  void Tally(const std::string& text);
  // The tally line taken away; later calls write no tally.
  void Close();

 private:
  void ClearTally();  // mutex held
  void DrawTally();   // mutex held

  std::mutex m_mutex;
  bool m_live;
  bool m_shown = false;
  std::string m_tally;
};

}  // namespace castorel::cli
