// Prose wrapped to a terminal's width at word boundaries, and what a terminal's name and size
// tell the tool.

#include <gtest/gtest.h>

#include <string>

#include "cli/platform/terminal_kind.h"
#include "cli/output/text_wrap.h"

namespace castorel::cli {
namespace {

TEST(WrapText, BreaksAtSpacesBeforeTheLastColumn) {
  struct Case {
    const char* text;
    std::size_t columns;
    const char* wrapped;
  };
  const Case cases[] = {
      // No terminal: as it is.
      {"Unplug the device and plug it in again.", 0, "Unplug the device and plug it in again."},
      // Fits in one column less than the width; one more character does not.
      {"Unplug the device", 18, "Unplug the device"},
      {"Unplug the device", 17, "Unplug the\ndevice"},
      {"Unplug the device and plug it in again.", 12, "Unplug the\ndevice and\nplug it in\nagain."},
      // A word wider than the line (a path) is never cut.
      {"cannot read /very/long/folder/name/image.bin: gone", 16,
       "cannot read\n/very/long/folder/name/image.bin:\ngone"},
      // Each paragraph on its own; blank lines and short lines stay.
      {"Result: 0x5\n\nDisconnect the device now", 15, "Result: 0x5\n\nDisconnect the\ndevice now"},
      // Continuation lines keep the paragraph's indent; spaces inside a line stay as written.
      {"    one two three four", 15, "    one two\n    three four"},
      {"a.  b c", 80, "a.  b c"},
      {"a.  b c", 4, "a.\nb c"},
      // Japanese characters take two columns each, accented letters one.
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE6\x97\xA5\xE6\x9C\xAC", 10,
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n\xE6\x97\xA5\xE6\x9C\xAC"},
      {"j\xC3\xBCrgen j\xC3\xBCrgen", 14, "j\xC3\xBCrgen j\xC3\xBCrgen"},
      {"", 10, ""},
      {"ends with a break\n", 10, "ends with\na break\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.columns));
    EXPECT_EQ(WrapText(c.text, c.columns), c.wrapped);
  }
  EXPECT_EQ(DisplayColumns("\xE6\x97\xA5\xE6\x9C\xAC"), 4u);
  EXPECT_EQ(DisplayColumns("j\xC3\xBCrgen"), 6u);
  EXPECT_EQ(DisplayColumns("\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD"), 4u);  // Cyrillic
}

TEST(WrapHelpText, AnEntryHangsUnderItsDescription) {
  struct Case {
    const char* text;
    std::size_t columns;
    const char* wrapped;
  };
  const Case cases[] = {
      {"  --dir DIR     Folder holding firmware and updates", 0, "  --dir DIR     Folder holding firmware and updates"},
      {"  --dir DIR     Folder holding firmware and updates", 40,
       "  --dir DIR     Folder holding firmware\n                and updates"},
      // Too narrow for the description's column: the name on a line of its own.
      {"  --dir DIR     Folder holding firmware and updates", 30,
       "  --dir DIR\n      Folder holding firmware\n      and updates"},
      // Lines without a description column wrap as prose.
      {"Usage: castorel flash [OPTIONS] and more words", 20, "Usage: castorel\nflash [OPTIONS] and\nmore words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.columns));
    EXPECT_EQ(WrapHelpText(c.text, c.columns), c.wrapped);
  }
}

TEST(TermMovesCursor, OnlyKnownTerminalTypesGetTheLiveBoard) {
  for (const char* term : {"xterm", "xterm-256color", "xterm-kitty", "screen", "screen.xterm-256color", "tmux-256color",
                           "rxvt-unicode-256color", "linux", "vt100", "vt102", "alacritty", "foot", "foot-extra"}) {
    EXPECT_TRUE(TermMovesCursor(term)) << term;
  }
  for (const char* term : {"", "dumb", "unknown", "emacs", "ansi-but-not", "vt52", "xter", "linuxish"}) {
    EXPECT_FALSE(TermMovesCursor(term)) << term;
  }
}

TEST(ProseColumns, TheTerminalsWidthThenColumnsThenEighty) {
  EXPECT_EQ(ProseColumns(false, 120, "100"), 0u) << "no terminal: no wrapping";
  EXPECT_EQ(ProseColumns(true, 120, "100"), 120u);
  EXPECT_EQ(ProseColumns(true, std::nullopt, "100"), 100u);
  EXPECT_EQ(ProseColumns(true, 0, "63"), 63u);
  for (const char* bad : {"", "wide", "0", "-5", "12x", "99999999999"}) {
    EXPECT_EQ(ProseColumns(true, std::nullopt, bad), 80u) << bad;
  }
  EXPECT_EQ(ProseColumns(true, std::nullopt, nullptr), 80u);
}

}  // namespace
}  // namespace castorel::cli
