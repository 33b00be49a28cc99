// Stands in for the maker's drive-letter library: the letter is whatever the variable
// CASTOREL_TEST_DRIVE_LETTER holds when asked (0 while it is unset).
#include <windows.h>

#ifdef WITHOUT_EXPORT
extern "C" __declspec(dllexport) int __cdecl SomethingElse() { return 0; }
#else
extern "C" __declspec(dllexport) int __cdecl GetNuvraDriveLetter() {
  char value[8] = {};
  const DWORD length = ::GetEnvironmentVariableA("CASTOREL_TEST_DRIVE_LETTER", value, sizeof value);
  return length > 0 && length < sizeof value ? value[0] : 0;
}
#endif
