/*
 * Keeps one row per device and turns each report from a run into output on stderr. Reports may
 * come from several threads, so one mutex guards both the rows and the printing. In live mode
 * every report redraws the whole block, and a ticker thread redraws it between reports; in line
 * mode a report prints a line of its own; in quiet mode it only updates the row. Close draws the
 * final state and stops the ticker, and the destructor calls it too.
 */
#include "cli/progress_board.h"

#include <cstdio>

namespace castorel::cli {
namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawPeriod = std::chrono::milliseconds(200);

std::string Printf(const char* format, auto... values) {
  char text[256];
  // Text beyond 255 characters is cut short, which also limits a long verdict in a live row.
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string ChipIdText(std::uint32_t chipId) { return Printf("0x%08X", chipId); }

}  // namespace

ProgressBoard::ProgressBoard(ProgressMode mode, std::vector<std::string> devices, std::uint32_t imageBytes)
    : mode_(mode) {
  for (std::string& device : devices) {
    Row row;
    row.device = std::move(device);
    row.total = imageBytes;
    rows_.push_back(std::move(row));
  }
  // Time left and rate move between the run's own updates (a chunk takes over a second).
  if (mode_ == ProgressMode::kLive) ticker_ = std::thread([this] { Tick(); });
}

ProgressBoard::~ProgressBoard() { Close(); }

void ProgressBoard::Close() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Makes a second call harmless, such as the destructor's after an explicit Close.
    if (closed_) return;
    closed_ = true;
    if (mode_ == ProgressMode::kLive) Redraw();
  }
  wake_.notify_all();
  // Joined with the mutex released: Tick must take it again to leave its wait and see closed_, so
  // joining under the lock would deadlock.
  if (ticker_.joinable()) ticker_.join();
}

void ProgressBoard::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!closed_) {
    Redraw();
    // The wait gives up the mutex, which lets reports in. An early wake-up costs no more than an
    // extra redraw.
    wake_.wait_for(lock, kRedrawPeriod);
  }
}

void ProgressBoard::StageStarted(std::size_t device, Stage stage) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Row& row = rows_.at(device);
  row.stage = stage;
  // Only the first write stage starts the clock, so a repeated one keeps the original start for
  // the rate.
  if (stage == Stage::kWrite && !row.writeStart) row.writeStart = Clock::now();
  if (mode_ == ProgressMode::kLive && !closed_) Redraw();
  if (mode_ == ProgressMode::kLines) Line(row, StageName(stage));
}

void ProgressBoard::ChipIdRead(std::size_t device, std::uint32_t chipId) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Row& row = rows_.at(device);
  row.chipId = chipId;
  if (mode_ == ProgressMode::kLive && !closed_) Redraw();
  if (mode_ == ProgressMode::kLines) Line(row, "chip ID " + ChipIdText(chipId));
}

void ProgressBoard::BytesWritten(std::size_t device, std::uint32_t done, std::uint32_t total) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Row& row = rows_.at(device);
  row.done = done;
  row.total = total;
  if (mode_ == ProgressMode::kLive && !closed_) Redraw();
  if (mode_ != ProgressMode::kLines) return;
  // Multiplied in 64 bits, since done * 10 can exceed 32. 200000 of 524288 bytes gives 3, shown as
  // 30%; an empty image counts as complete. lastTenth starts at -1, so 0% is printed too.
  const int tenth = total == 0 ? 10 : static_cast<int>(static_cast<std::uint64_t>(done) * 10 / total);
  if (tenth == row.lastTenth) return;
  row.lastTenth = tenth;
  Line(row, Printf("write %3d%% %u/%u bytes", tenth * 10, done, total));
}

void ProgressBoard::Finished(std::size_t device, const std::string& verdict) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Row& row = rows_.at(device);
  row.verdict = verdict;
  if (mode_ == ProgressMode::kLive && !closed_) Redraw();
  if (mode_ == ProgressMode::kLines && rows_.size() > 1) Line(row, verdict);
}

std::string ProgressBoard::Render(const Row& row) const {
  const int percent = row.total == 0 ? 0 : static_cast<int>(static_cast<std::uint64_t>(row.done) * 100 / row.total);
  // Rounds down: 50% fills 12 of 24 cells and 99% fills 23, so the bar is full only at 100%. This
  // relies on done not exceeding total.
  const int filled = percent * kBarWidth / 100;
  std::string text = row.device + "  ";
  // Ten dashes are as wide as 0x and eight digits, so the columns stay aligned once the ID
  // arrives.
  text += row.chipId ? ChipIdText(*row.chipId) : std::string(10, '-');
  text += Printf("  %-13s [%s%s] %3d%% %u/%u bytes", row.verdict.empty() ? (row.stage ? StageName(*row.stage) : "waiting")
                                                                        : row.verdict.c_str(),
                 std::string(filled, '#').c_str(), std::string(kBarWidth - filled, ' ').c_str(), percent, row.done,
                 row.total);
  if (row.writeStart && row.done > 0 && row.verdict.empty()) {
    const double seconds = std::chrono::duration<double>(Clock::now() - *row.writeStart).count();
    // An average since the write began: 102400 bytes in 4 s is 25.0 KB/s, and another 102400 bytes
    // to go gives 4 s left.
    const double rate = seconds > 0 ? row.done / seconds : 0;
    text += Printf("  %.1f KB/s", rate / 1024);
    if (rate > 0 && row.done < row.total) text += Printf("  %.0f s left", (row.total - row.done) / rate);
  }
  return text;
}

void ProgressBoard::Redraw() {
  std::string out;
  // Moves the cursor up over the previous block; the first draw has none to go over.
  if (drawn_) out += Printf("\x1b[%zuA", rows_.size());
  for (const Row& row : rows_) out += "\r\x1b[2K" + Render(row) + "\n";
  drawn_ = true;
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

void ProgressBoard::Line(const Row& row, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", row.device.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace castorel::cli
