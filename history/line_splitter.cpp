#include "history/history_file.h"

#include <algorithm>
#include <string>
#include <vector>

namespace castorel {

void LineSplitter::Feed(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n') {
      if (!m_overlong) m_out.lines.push_back(std::move(m_current));
      m_current.clear();
      m_overlong = false;
    } else if (m_overlong) {
      continue;
    } else if (m_current.size() == m_max) {
      // Dropped as soon as it is too long: a line without end never fills the memory.
      m_overlong = true;
      ++m_out.tooLong;
      m_current.clear();
    } else {
      m_current += bytes[i];
    }
  }
}

void LineSplitter::Finish() {
  if (!m_overlong && !m_current.empty()) m_out.lines.push_back(std::move(m_current));
  m_current.clear();
  m_overlong = false;
}

void SplitLastLines(std::uint64_t size, std::size_t maxLineBytes, std::size_t count,
                    const std::function<bool(std::uint64_t, char*, std::size_t)>& readAt, BoundedLines& out) {
  constexpr std::size_t kBlock = 64 * 1024;
  // Past this many bytes without enough line breaks, the lines there are overlong ones anyway.
  const std::uint64_t most = (static_cast<std::uint64_t>(count) + 1) * (maxLineBytes + 1);
  std::vector<std::string> blocks;  // from the end backwards
  std::uint64_t start = size;
  std::size_t breaks = 0;
  while (start > 0 && breaks <= count && size - start <= most) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, start));
    start -= n;
    std::string block(n, '\0');
    if (!readAt(start, block.data(), n)) {
      out.problem = "cannot read it";
      return;
    }
    breaks += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
    blocks.push_back(std::move(block));
  }
  std::string window;
  window.reserve(static_cast<std::size_t>(size - start));
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) window += *it;
  // The first line is cut unless the window begins with the file.
  std::size_t from = 0;
  out.fromStart = start == 0;
  if (!out.fromStart) {
    const std::size_t end = window.find('\n');
    from = end == std::string::npos ? window.size() : end + 1;
  }
  LineSplitter splitter(maxLineBytes, out);
  splitter.Feed(window.data() + from, window.size() - from);
  splitter.Finish();
  if (out.lines.size() > count) {
    out.lines.erase(out.lines.begin(), out.lines.end() - static_cast<std::ptrdiff_t>(count));
    out.fromStart = false;
  }
}

}  // namespace castorel
