#pragma once
// Progress of one or more flash runs on stderr. On a terminal each device has one live line
// (stage, bar, percent, bytes, rate, time left), redrawn in place several times a second and
// shortened to the terminal's width so that it never wraps; in a log, or on a terminal too
// narrow for the shortest line, each stage, the chip ID and every tenth of the write get a line
// of their own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/flash/rate_estimate.h"
#include "cli/flash/device_run.h"
#include "cli/output/progress_mode.h"
#include "cli/platform/terminal_width.h"

namespace castorel::cli {

// What one live line shows; each part is already text except the name and the bar.
struct BoardRowParts {
  std::string device;
  std::string chipId;  // "0x270B0940" or dashes
  std::string state;   // stage or verdict
  int percent = 0;
  std::string bytes;  // "5001/5001 bytes"
  std::string rate;   // "12.3 KB/s", or empty
  std::string left;   // "4 s left", or empty
};

// The richest lines that fit in `columns` (one column is left free, so the cursor never waits
// at the margin): the time left and the rate go first, then the device names are shortened from
// the left, then the bytes, the chip ID and the bar give way. Every row takes the same layout,
// its name padded or shortened to one width and its state to the longest, so that the columns
// of several devices line up. nullopt when not even the shortest layout fits every row.
std::optional<std::vector<std::string>> FitBoardRows(const std::vector<BoardRowParts>& rows, std::size_t columns);

// FitBoardRows of one row.
std::optional<std::string> FitBoardRow(const BoardRowParts& parts, std::size_t columns);

class ProgressBoard {
 public:
  ProgressBoard(ProgressMode mode, std::vector<std::string> devices, std::uint32_t imageBytes);
  ~ProgressBoard();
  ProgressBoard(const ProgressBoard&) = delete;
  ProgressBoard& operator=(const ProgressBoard&) = delete;

  void StageStarted(std::size_t device, RunStage stage);
  void ChipIdRead(std::size_t device, std::uint32_t chipId);
  void BytesWritten(std::size_t device, std::uint32_t done, std::uint32_t total);
  void Finished(std::size_t device, const std::string& verdict);
  // A message of whole lines on stderr, shown above the live rows; also when quiet or closed.
  void Notice(const std::string& text);
  // Last redraw; the terminal's cursor ends below the block. Further calls are ignored.
  void Close();

 private:
  using Clock = std::chrono::steady_clock;
  struct Row {
    std::string device;
    std::optional<RunStage> stage;
    std::optional<std::uint32_t> chipId;
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    RateEstimate rate;
    int lastTenth = -1;
    std::string verdict;
  };

  BoardRowParts PartsOf(Row& row) const;
  void Redraw();                                       // mutex held
  void Line(const Row& row, const std::string& text);  // mutex held
  void Tick();

  ProgressMode m_mode;
  std::vector<Row> m_rows;
  std::unique_ptr<TerminalWidth> m_width;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_closed = false;
  std::size_t m_drawnRows = 0;
  std::thread m_ticker;
};

// Connects one device's run to its row.
class RowObserver final : public RunObserver {
 public:
  RowObserver(ProgressBoard& board, std::size_t row) : m_board(board), m_row(row) {}
  void StageStarted(RunStage stage) override { m_board.StageStarted(m_row, stage); }
  void ChipIdRead(std::uint32_t chipId) override { m_board.ChipIdRead(m_row, chipId); }
  void RestartWatchBegins(const DeviceOutcome& /*outcome*/) override { m_board.Finished(m_row, "awaiting restart"); }

 private:
  ProgressBoard& m_board;
  std::size_t m_row;
};

}  // namespace castorel::cli
