#include "catalogue/letter_case.h"

#include <locale.h>
#include <wctype.h>

namespace castorel {
namespace {

// Upper case by the Unicode tables of the C.UTF-8 locale, whatever locale the process runs in.
wchar_t Upper(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return unicode ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), unicode)) : c;
}

}  // namespace

bool SameLetterIgnoringCase(wchar_t a, wchar_t b) { return a == b || Upper(a) == Upper(b); }

}  // namespace castorel
