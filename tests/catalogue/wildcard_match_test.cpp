/*
 * Runs a table of name and pattern pairs through MatchesWildcard and compares each answer with the
 * expected one. The rows cover case folding, anchoring at both ends and the looser Windows
 * readings of "?" and "*.*".
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/wildcard_match.h"

namespace castorel {
namespace {

TEST(MatchesWildcard, MatchesLikeWindowsIgnoringCase) {
  struct Case {
    std::wstring name;
    std::wstring pattern;
    bool matches;
  };
  // A "?" at the end or before a dot may match nothing, so "a?" takes "a" and "ab" but not "abc";
  // "*.*" takes a name without a dot.
  const Case cases[] = {
      {L"VI640_3_1_2.bin", L"VI640*.bin", true},
      {L"vi640_1_0_0.BIN", L"VI640*.bin", true},
      {L"VI640.bin", L"VI640*.bin", true},
      {L"VI640_1.2.bin", L"VI640*.bin", true},
      {L"VI680_1_0_0.bin", L"VI640*.bin", false},
      {L"xVI640_1.bin", L"VI640*.bin", false},
      {L"VI640_1.bin.bak", L"VI640*.bin", false},
      {L"VI640_1.bi", L"VI640*.bin", false},
      {L"BT_1.DFU", L"*.DFU", true},
      {L".DFU", L"*.DFU", true},
      {L"bt.dfu", L"*.DFU", true},
      {L"bt.dfux", L"*.DFU", false},
      {L"\u00c9CLAIR.dfu", L"\u00e9clair.DFU", true},
      {L"a", L"a?", true},
      {L"ab", L"a?", true},
      {L"abc", L"a?", false},
      {L"a.b", L"a?.b", true},
      {L"ax.b", L"a?.b", true},
      {L"noext", L"*.*", true},
      {L"x", L"*", true},
      {L"x", L"", false},
  };
  for (const Case& c : cases) {
    // Narrowing cuts each wide character to one char, which garbles non-ASCII names in the trace
    // only; the match itself gets the wide strings.
    SCOPED_TRACE(testing::Message() << std::string(c.name.begin(), c.name.end()) << " ~ "
                                    << std::string(c.pattern.begin(), c.pattern.end()));
    EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches);
  }
}

}  // namespace
}  // namespace castorel
