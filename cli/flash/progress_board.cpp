/*
 * Shows the progress of several devices on stderr, either as a block of rows redrawn in place or
 * as plain lines. The device threads report stages, chip IDs, bytes and verdicts; each report
 * updates a row under the mutex and then redraws the block or prints a line. In live mode a ticker
 * thread redraws as well, until Close stops it. FitBoardRows chooses one layout for the whole
 * block, and when none fits the terminal the board changes to plain lines for good.
 */
#include "cli/flash/progress_board.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/output/text_format.h"

namespace castorel::cli {
namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(200);
// Wide enough for every stage's name, so the bars of several devices line up.
constexpr int kStateWidth = 13;

int PercentOf(std::uint32_t done, std::uint32_t total) {
  // The product needs 64 bits: done * 100 would overflow 32 bits from about 43 million bytes on. A
  // total of 0 counts as 0 percent instead of dividing by zero.
  return total == 0 ? 0 : static_cast<int>(static_cast<std::uint64_t>(done) * 100 / total);
}

// From the richest line to the shortest; `minName` is how far the device name may be shortened.
struct Layout {
  // Each flag keeps one part of the row; bar is the number of columns between the brackets, and 0
  // drops the bar.
  bool left, rate, bytes, chip;
  int bar;
  std::size_t minName;
};
// Marks a layout that is passed over rather than shorten a name.
constexpr std::size_t kWholeName = static_cast<std::size_t>(-1);
// Tried in order, and the first that fits is used. Time left and rate go before the name is cut at
// all; then the byte count, the longer bar, the chip ID and the bar go.
constexpr Layout kLayouts[] = {
    {true, true, true, true, 24, kWholeName}, {false, true, true, true, 24, kWholeName},
    {false, false, true, true, 24, 16},       {false, false, false, true, 24, 16},
    {false, false, false, true, 10, 12},      {false, false, false, false, 10, 12},
    {false, false, false, false, 0, 8},
};

// The rest of the line after the name.
std::string Tail(const BoardRowParts& parts, const Layout& layout, int stateWidth) {
  std::string text;
  if (layout.chip) text += "  " + parts.chipId;
  text += FormatText("  %-*s", stateWidth, parts.state.c_str());
  if (layout.bar > 0) {
    // Rounded down: 45 percent of a 24-column bar is 10 marks and 14 spaces.
    const int filled = parts.percent * layout.bar / 100;
    text += " [" + std::string(filled, '#') + std::string(layout.bar - filled, ' ') + "]";
  }
  text += FormatText(" %3d%%", parts.percent);
  if (layout.bytes) text += " " + parts.bytes;
  if (layout.rate && !parts.rate.empty()) text += "  " + parts.rate;
  if (layout.left && !parts.left.empty()) text += "  " + parts.left;
  return text;
}

// `name` in exactly `width` characters: padded, or shortened from the left. The end of a path
// tells devices apart (/dev/ttyACM0, /dev/ttyACM1).
std::string NameCell(const std::string& name, std::size_t width) {
  if (name.size() <= width) return name + std::string(width - name.size(), ' ');
  // Needs a width of at least 2 for the dots; the smallest minName, 8, ensures it. In 8 characters
  // /dev/ttyACM0 becomes "..tyACM0".
  return ".." + name.substr(name.size() - (width - 2));
}

}  // namespace

std::optional<std::vector<std::string>> FitBoardRows(const std::vector<BoardRowParts>& rows, std::size_t columns) {
  if (columns < 2 || rows.empty()) return std::nullopt;
  // One column stays free, so a row does not reach the terminal's edge and wrap; a wrapped row
  // would break the row count that Redraw moves up by.
  const std::size_t room = columns - 1;
  std::size_t nameWidth = 0;
  int stateWidth = kStateWidth;  // a verdict such as "reset unconfirmed" is longer than every stage
  for (const BoardRowParts& row : rows) {
    nameWidth = std::max(nameWidth, row.device.size());
    stateWidth = std::max(stateWidth, static_cast<int>(row.state.size()));
  }
  for (const Layout& layout : kLayouts) {
    std::vector<std::string> tails;
    std::size_t longestTail = 0;
    for (const BoardRowParts& row : rows) {
      tails.push_back(Tail(row, layout, stateWidth));
      longestTail = std::max(longestTail, tails.back().size());
    }
    if (longestTail >= room) continue;
    // With 80 columns the room is 79. In the fourth layout a ten-character chip ID and a 13-wide
    // state give a tail of 12 + 15 + 27 + 5 = 59, which leaves 20 for the name: /dev/ttyACM0 fits
    // whole in 12.
    const std::size_t forName = room - longestTail;
    std::size_t width = nameWidth;
    if (nameWidth > forName) {
      // Too little is left even for a shortened name, so the next, shorter layout is tried.
      if (layout.minName == kWholeName || forName < layout.minName) continue;
      width = forName;
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      lines.push_back(NameCell(rows[i].device, width) + tails[i]);
    }
    return lines;
  }
  return std::nullopt;
}

std::optional<std::string> FitBoardRow(const BoardRowParts& parts, std::size_t columns) {
  std::optional<std::vector<std::string>> lines = FitBoardRows({parts}, columns);
  if (!lines) return std::nullopt;
  return std::move(lines->front());
}

ProgressBoard::ProgressBoard(ProgressMode mode, std::vector<std::string> devices, std::uint32_t imageBytes)
    : m_mode(mode) {
  for (std::string& device : devices) {
    Row row;
    row.device = std::move(device);
    row.total = imageBytes;
    m_rows.push_back(std::move(row));
  }
  if (m_mode == ProgressMode::kLive) {
    // Only live mode has a width, so Redraw must not be called in a board that started in line
    // mode. The ticker starts last because it uses the rows and the width at once.
    m_width = std::make_unique<TerminalWidth>(STDERR_FILENO);
    // Time left and rate move between the run's own updates (a chunk takes over a second).
    m_ticker = std::thread([this] { Tick(); });
  }
}

ProgressBoard::~ProgressBoard() { Close(); }

void ProgressBoard::Close() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Makes a second call harmless, as when the destructor follows an explicit Close.
    if (m_closed) return;
    m_closed = true;
    if (m_mode == ProgressMode::kLive) Redraw();
  }
  m_wake.notify_all();
  // Joined after the lock is released: the ticker needs the mutex to wake from its wait and see
  // m_closed.
  if (m_ticker.joinable()) m_ticker.join();
}

void ProgressBoard::Tick() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_closed) {
    if (m_mode == ProgressMode::kLive) Redraw();
    // The wait gives up the mutex, so reports get through between redraws, and Close can end it
    // early. An early wake-up merely redraws sooner.
    m_wake.wait_for(lock, kRedrawPeriod);
  }
}

void ProgressBoard::StageStarted(std::size_t device, RunStage stage) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Row& row = m_rows.at(device);
  row.stage = stage;
  // Gives the rate a sample at the moment the write begins, ahead of the first BytesWritten.
  if (stage == RunStage::kWrite) row.rate.Progress(Clock::now(), row.done);
  if (m_mode == ProgressMode::kLive && !m_closed) Redraw();
  // A second test rather than an else: Redraw may just have changed the mode to lines, and this
  // event is then printed as one.
  if (m_mode == ProgressMode::kLines) Line(row, RunStageName(stage));
}

void ProgressBoard::ChipIdRead(std::size_t device, std::uint32_t chipId) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Row& row = m_rows.at(device);
  row.chipId = chipId;
  if (m_mode == ProgressMode::kLive && !m_closed) Redraw();
  if (m_mode == ProgressMode::kLines) Line(row, "chip ID " + ChipIdText(chipId));
}

void ProgressBoard::BytesWritten(std::size_t device, std::uint32_t done, std::uint32_t total) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Row& row = m_rows.at(device);
  row.done = done;
  row.total = total;
  row.rate.Progress(Clock::now(), done);
  if (m_mode == ProgressMode::kLive && !m_closed) Redraw();
  if (m_mode != ProgressMode::kLines) return;
  // A line each time another tenth is passed, with the true figures.
  const int tenth = PercentOf(done, total) / 10;
  // With 9 percent the tenth is 0, and at 10 it becomes 1 and a line is printed. A jump from 9 to
  // 31 prints one line, not three.
  if (tenth == row.lastTenth) return;
  row.lastTenth = tenth;
  Line(row, FormatText("write %3d%% %u/%u bytes", PercentOf(done, total), done, total));
}

void ProgressBoard::Finished(std::size_t device, const std::string& verdict) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Row& row = m_rows.at(device);
  row.verdict = verdict;
  if (m_mode == ProgressMode::kLive && !m_closed) Redraw();
  // With a single device no verdict line is printed.
  if (m_mode == ProgressMode::kLines && m_rows.size() > 1) Line(row, verdict);
}

void ProgressBoard::Notice(const std::string& text) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const bool live = m_mode == ProgressMode::kLive && !m_closed && m_drawnRows > 0;
  // Over the block, which is then drawn anew below the message.
  std::string out = live ? FormatText("\x1b[%zuA\r\x1b[J", m_drawnRows) : std::string();
  out += text;
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
  if (live) {
    // The old block is erased, so the count must be 0; otherwise Redraw would move up and wipe the
    // message.
    m_drawnRows = 0;
    Redraw();
  }
}

BoardRowParts ProgressBoard::PartsOf(Row& row) const {
  BoardRowParts parts;
  parts.device = row.device;
  parts.chipId = row.chipId ? ChipIdText(*row.chipId) : std::string(10, '-');
  // A verdict replaces the stage, and a device without either is still waiting.
  parts.state = !row.verdict.empty() ? row.verdict : row.stage ? RunStageName(*row.stage) : "waiting";
  parts.percent = PercentOf(row.done, row.total);
  parts.bytes = FormatText("%u/%u bytes", row.done, row.total);
  // Rate and time left are shown only during an unfinished write; elsewhere they stay empty and
  // Tail skips them.
  if (row.verdict.empty() && row.stage == RunStage::kWrite) {
    if (const std::optional<double> rate = row.rate.BytesPerSecond())
      parts.rate = FormatText("%.1f KB/s", *rate / 1024);
    if (row.done < row.total) {
      if (const std::optional<double> left = row.rate.SecondsLeft(Clock::now(), row.total)) {
        parts.left = FormatText("%.0f s left", *left);
      }
    }
  }
  return parts;
}

// The caller holds m_mutex, since this reads the rows and changes m_mode and m_drawnRows. A
// terminal whose width is unknown is taken to have 80 columns.
void ProgressBoard::Redraw() {
  const std::optional<int> columns = m_width->Columns();
  std::vector<BoardRowParts> parts;
  for (Row& row : m_rows) parts.push_back(PartsOf(row));
  const std::optional<std::vector<std::string>> lines =
      FitBoardRows(parts, static_cast<std::size_t>(columns.value_or(80)));
  if (!lines) {
    // Too narrow for any live line: stage lines from here on, below what was drawn.
    m_mode = ProgressMode::kLines;
    return;
  }
  // Up to the block's first row, then everything below it is drawn anew.
  std::string out = m_drawnRows > 0 ? FormatText("\x1b[%zuA", m_drawnRows) : std::string();
  // The move up is left out when nothing is drawn, because terminals take a count of 0 as 1. The
  // rest returns to the first column and clears to the end of the screen.
  out += "\r\x1b[J";
  for (const std::string& line : *lines) out += line + "\n";
  // The next redraw or notice moves up by this many rows, so it must match the lines written here.
  m_drawnRows = lines->size();
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

void ProgressBoard::Line(const Row& row, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", row.device.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace castorel::cli
