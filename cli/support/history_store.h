#pragma once
// The update history as the tool reaches it: every step on the history's file system (its
// folder made, the file looked at, opened, appended to or read) is done by a helper process, so
// that a file system that stops answering costs the tool at most kHistoryLimit and never its
// exit. The helper finishes the work on its own if the file system recovers later.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "history/update_history.h"

namespace castorel::cli {

inline constexpr std::chrono::seconds kHistoryLimit{5};

struct AppendOutcome {
  bool answered = false;              // false: the file system did not answer within the limit
  std::vector<std::string> problems;  // one per record when answered: empty when written, else why not
};

AppendOutcome AppendThroughHelper(const std::filesystem::path& file, const std::vector<UpdateRecord>& records,
                                  std::chrono::milliseconds limit = kHistoryLimit);

struct ReadOutcome {
  bool answered = false;  // false: the file system did not answer within the limit
  HistoryContents contents;
};

// `last` above 0: only the last `last` records, read from the end of the file.
ReadOutcome ReadThroughHelper(const std::filesystem::path& file, std::size_t last = 0,
                              std::chrono::milliseconds limit = kHistoryLimit);

// The helper's side: `arguments` are what follows the hidden command's name. Returns the
// helper's exit code.
int RunHistoryHelper(const std::vector<std::string>& arguments);

}  // namespace castorel::cli
