#pragma once
// How a command shows its progress on stderr: a live line redrawn in place, a line per stage,
// or nothing.

namespace castorel::cli {

enum class ProgressMode { kLive, kLines, kQuiet };

}  // namespace castorel::cli
