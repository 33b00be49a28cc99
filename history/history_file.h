#pragma once
// The history file itself, handled so that it can never hold a run up: only a regular file is
// written or read (a FIFO or a device is refused without waiting on it), and a line is read only
// up to a bound.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace castorel {

// Appends `line` in one write; first a line break when the file ends inside a line (a record cut
// short by a crash must not swallow the next). Creates the file, not its folder. Returns an
// empty text when done, otherwise why not ("not a regular file (a FIFO)").
std::string AppendToRegularFile(const std::filesystem::path& file, const std::string& line);

struct BoundedLines {
  bool missing = false;            // no such file
  std::string problem;             // why it could not be read; empty when it could (or is missing)
  std::vector<std::string> lines;  // without their line breaks
  std::size_t tooLong = 0;         // lines longer than the bound, left out
  bool fromStart = true;           // the lines begin with the file's first (not so for a tail)
};

// The lines of the regular file at `file`, each up to `maxLineBytes` bytes. `drain`, when given,
// is handed the lines found after each block read and may take them away (a reader that passes
// them on as it goes).
using LineDrain = std::function<void(std::vector<std::string>& lines)>;
BoundedLines ReadBoundedLines(const std::filesystem::path& file, std::size_t maxLineBytes,
                              const LineDrain& drain = nullptr);

// The last `count` lines of the regular file at `file` (fewer when it has fewer), read from its
// end in time proportional to them, each up to `maxLineBytes` bytes.
BoundedLines ReadLastBoundedLines(const std::filesystem::path& file, std::size_t maxLineBytes, std::size_t count);

// The portable part of it: the last `count` lines of `size` bytes that `readAt(offset, bytes, n)`
// reads (false when a read failed).
void SplitLastLines(std::uint64_t size, std::size_t maxLineBytes, std::size_t count,
                    const std::function<bool(std::uint64_t, char*, std::size_t)>& readAt, BoundedLines& out);

// Cuts bytes into lines as they come, leaving out (and counting) those longer than the bound.
class LineSplitter {
 public:
  LineSplitter(std::size_t maxLineBytes, BoundedLines& out) : m_max(maxLineBytes), m_out(out) {}
  void Feed(const char* bytes, std::size_t count);
  void Finish();  // a last line without a line break

 private:
  std::size_t m_max;
  BoundedLines& m_out;
  std::string m_current;
  bool m_overlong = false;
};

}  // namespace castorel
