/*
 * Compares two single characters through the system's ordinal comparison, ignoring case.
 */
#include "catalogue/letter_case.h"

#include <windows.h>

namespace castorel {

bool SameLetterIgnoringCase(wchar_t a, wchar_t b) {
  return a == b || ::CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

}  // namespace castorel
