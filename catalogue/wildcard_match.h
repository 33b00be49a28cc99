#pragma once
// Windows-style matching of one file name against a pattern, ignoring case.
//   "*"  any run of characters, dots included; "*.*" is the same as "*"
//   "?"  one character; at a dot or the end of the name it matches nothing instead

#include <string_view>

namespace castorel {

bool MatchesWildcard(std::wstring_view name, std::wstring_view pattern);

}  // namespace castorel
