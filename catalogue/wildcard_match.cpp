#include "catalogue/wildcard_match.h"

#include <locale.h>
#include <wctype.h>

#include <vector>

namespace castorel {
namespace {

// Upper case by the Unicode tables of the C.UTF-8 locale, whatever locale the process runs in.
wchar_t Upper(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return unicode ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), unicode)) : c;
}

bool SameLetter(wchar_t a, wchar_t b) { return a == b || Upper(a) == Upper(b); }

}  // namespace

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
        for (std::size_t k = i; k <= name.size(); ++k) next[k] = true;
        break;
      }
      if (p == L'?') {
        if (i == name.size() || name[i] == L'.') {
          next[i] = true;
        } else {
          next[i + 1] = true;
        }
      } else if (i < name.size() && SameLetter(name[i], p)) {
        next[i + 1] = true;
      }
    }
    reachable.swap(next);
  }
  return reachable[name.size()];
}

}  // namespace castorel
