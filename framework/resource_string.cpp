#include "framework/resource_string.h"

std::wstring LoadResString(UINT id, std::wstring_view fallback) {
  const wchar_t* text = nullptr;
  // A zero buffer length returns a pointer into the resource itself (not NUL-terminated).
  const int length = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) return std::wstring(fallback);
  return std::wstring(text, static_cast<size_t>(length));
}

std::wstring FirstLine(const std::wstring& text) { return text.substr(0, text.find(L'\n')); }

std::wstring NthField(const std::wstring& text, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const size_t next = text.find(L'\n', start);
    if (next == std::wstring::npos) return {};
    start = next + 1;
  }
  // For a, line feed, b and index 1, start is 2 and the result is b. In the last field find gives
  // npos, and substr clamps the huge count to the end.
  return text.substr(start, text.find(L'\n', start) - start);
}
