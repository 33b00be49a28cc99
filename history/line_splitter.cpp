#include "history/history_file.h"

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

}  // namespace castorel
