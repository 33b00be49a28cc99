/*
 * Walks the pattern once while tracking every position in the name it can have reached, so "*"
 * needs no backtracking.
 */
#include "catalogue/wildcard_match.h"

#include <vector>

#include "catalogue/letter_case.h"

namespace castorel {

bool MatchesWildcard(std::wstring_view name, std::wstring_view pattern) {
  if (pattern == L"*.*") pattern = L"*";
  // reachable[i]: the pattern read so far can match the first i characters of the name.
  std::vector<bool> reachable(name.size() + 1, false);
  reachable[0] = true;
  for (const wchar_t p : pattern) {
    std::vector<bool> next(name.size() + 1, false);
    for (std::size_t i = 0; i <= name.size(); ++i) {
      if (!reachable[i]) continue;
      if (p == L'*') {
        // From the lowest reachable position "*" reaches all later ones, so the remaining
        // positions add nothing.
        for (std::size_t k = i; k <= name.size(); ++k) next[k] = true;
        break;
      }
      if (p == L'?') {
        if (i == name.size() || name[i] == L'.') {
          next[i] = true;
        } else {
          next[i + 1] = true;
        }
      } else if (i < name.size() && SameLetterIgnoringCase(name[i], p)) {
        next[i + 1] = true;
      }
    }
    reachable.swap(next);
  }
  // The pattern must have used up the whole name, not just its beginning.
  return reachable[name.size()];
}

}  // namespace castorel
