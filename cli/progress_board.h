#pragma once
// Progress of one or more flash runs on stderr. On a terminal each device has one live line
// (stage, bar, percent, bytes, rate, time left), redrawn in place several times a second; in a
// log each stage, the chip ID and every tenth of the write get a line of their own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_watch.h"

namespace castorel::cli {

enum class ProgressMode { kLive, kLines, kQuiet };

class ProgressBoard {
 public:
  ProgressBoard(ProgressMode mode, std::vector<std::string> devices, std::uint32_t imageBytes);
  ~ProgressBoard();
  ProgressBoard(const ProgressBoard&) = delete;
  ProgressBoard& operator=(const ProgressBoard&) = delete;

  void StageStarted(std::size_t device, Stage stage);
  void ChipIdRead(std::size_t device, std::uint32_t chipId);
  void BytesWritten(std::size_t device, std::uint32_t done, std::uint32_t total);
  void Finished(std::size_t device, const std::string& verdict);
  // Last redraw; the terminal's cursor ends below the block. Further calls are ignored.
  void Close();

 private:
  using Clock = std::chrono::steady_clock;
  struct Row {
    std::string device;
    std::optional<Stage> stage;
    std::optional<std::uint32_t> chipId;
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    std::optional<Clock::time_point> writeStart;
    int lastTenth = -1;
    std::string verdict;
  };

  std::string Render(const Row& row) const;
  void Redraw();  // mutex held
  void Line(const Row& row, const std::string& text);  // mutex held
  void Tick();

  ProgressMode mode_;
  std::vector<Row> rows_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool closed_ = false;
  bool drawn_ = false;
  std::thread ticker_;
};

// Connects one device's run to its row.
class RowObserver final : public RunObserver {
 public:
  RowObserver(ProgressBoard& board, std::size_t row) : board_(board), row_(row) {}
  void StageStarted(Stage stage) override { board_.StageStarted(row_, stage); }
  void ChipIdRead(std::uint32_t chipId) override { board_.ChipIdRead(row_, chipId); }

 private:
  ProgressBoard& board_;
  std::size_t row_;
};

}  // namespace castorel::cli
