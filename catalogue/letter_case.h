#pragma once
// Whether two letters are the same but for case, by the Unicode tables (not the process's
// locale), as Windows compares file names. Each platform has its own file.

namespace castorel {

bool SameLetterIgnoringCase(wchar_t a, wchar_t b);

}  // namespace castorel
