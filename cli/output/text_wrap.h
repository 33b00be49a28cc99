#pragma once
// Prose for a terminal: each paragraph broken at spaces, so that a sentence is never cut in the
// middle of a word by the terminal's own wrapping.

#include <cstddef>
#include <string>
#include <string_view>

namespace castorel::cli {

// The columns `text` takes on a terminal: one per UTF-8 character, two for the wide characters
// of the East Asian scripts (a Japanese folder name in a path).
std::size_t DisplayColumns(std::string_view text);

// Each line of `text` broken at spaces into lines narrower than `columns` (one column is left
// free, so the cursor never waits at the margin), continuation lines indented as their first
// line. A word wider than that (a long path) stays whole on a line of its own. `columns` 0:
// the text as it is, as a log keeps it.
std::string WrapText(std::string_view text, std::size_t columns);

// The same for a help text: an entry's continuation lines start under its description (the text
// after the first gap of two or more spaces), as a help text's columns read.
std::string WrapHelpText(std::string_view text, std::size_t columns);

}  // namespace castorel::cli
