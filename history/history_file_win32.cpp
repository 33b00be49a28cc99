// On Windows a path names a regular file, a folder or a device name; the last two are refused
// before they are opened.

#include <fstream>
#include <system_error>

#include "history/history_file.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;

// An empty answer means "go on". A missing file passes because appending may create it, and a
// failed status query passes so that the open reports the trouble.
std::string NotRegular(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::exists(status) || fs::is_regular_file(status)) return {};
  return fs::is_directory(status) ? "not a regular file (a folder)" : "not a regular file";
}

// Opening at the end makes tellg the file's size. "abc" answers true and "abc\n" false; an empty
// or unopenable file counts as ending cleanly.
bool EndsInsideLine(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return false;
  in.seekg(-1, std::ios::end);
  char last = '\n';
  in.get(last);
  return in && last != '\n';
}

}  // namespace

std::string AppendToRegularFile(const fs::path& file, const std::string& line) {
  if (std::string problem = NotRegular(file); !problem.empty()) return problem;
  // Joined into one text so that the repairing break and the record go out in the same write. No
  // break is added after the line, so the caller supplies it.
  const std::string text = (EndsInsideLine(file) ? "\n" : "") + line;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) return "cannot open it for writing";
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Pushes buffered bytes out now, so that a failed write shows in the stream state tested next.
  out.flush();
  return out ? std::string() : std::string("the write failed");
}

BoundedLines ReadBoundedLines(const fs::path& file, std::size_t maxLineBytes, const LineDrain& drain) {
  BoundedLines out;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    out.missing = true;
    return out;
  }
  out.problem = NotRegular(file);
  if (!out.problem.empty()) return out;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    out.problem = "cannot open it";
    return out;
  }
  LineSplitter splitter(maxLineBytes, out);
  char buffer[65536];
  // The last, partly filled block makes read fail but still has bytes to count: 70000 bytes arrive
  // as 65536 and then 4464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    splitter.Feed(buffer, static_cast<std::size_t>(in.gcount()));
    if (drain) drain(out.lines);
  }
  splitter.Finish();
  // Finish can add a last line that had no line break, so the drain needs one more turn.
  if (drain) drain(out.lines);
  return out;
}

BoundedLines ReadLastBoundedLines(const fs::path& file, std::size_t maxLineBytes, std::size_t count) {
  BoundedLines out;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    out.missing = true;
    return out;
  }
  out.problem = NotRegular(file);
  if (!out.problem.empty()) return out;
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) {
    out.problem = "cannot open it";
    return out;
  }
  const std::streamoff size = in.tellg();
  SplitLastLines(
      size < 0 ? 0 : static_cast<std::uint64_t>(size), maxLineBytes, count,
      [&in](std::uint64_t offset, char* bytes, std::size_t n) {
        // A read that ran past the end leaves failure flags set, and seekg would then do nothing.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(bytes, static_cast<std::streamsize>(n));
        // A short read counts as a failure, since the caller asked for exactly n bytes.
        return in.gcount() == static_cast<std::streamsize>(n);
      },
      out);
  return out;
}

}  // namespace castorel
