#include "history/history_file.h"

namespace castorel {

void LineSplitter::Feed(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n') {
      if (!overlong_) out_.lines.push_back(std::move(current_));
      current_.clear();
      overlong_ = false;
    } else if (overlong_) {
      continue;
    } else if (current_.size() == max_) {
      // Dropped as soon as it is too long: a line without end never fills the memory.
      overlong_ = true;
      ++out_.tooLong;
      current_.clear();
    } else {
      current_ += bytes[i];
    }
  }
}

void LineSplitter::Finish() {
  if (!overlong_ && !current_.empty()) out_.lines.push_back(std::move(current_));
  current_.clear();
  overlong_ = false;
}

}  // namespace castorel
