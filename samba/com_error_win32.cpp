/*
 * Fetches the system's text for an HRESULT and supplies that lookup to ComErrorText.
 */
#include "samba/com_error_win32.h"

#include <windows.h>

#include <memory>

namespace castorel {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

}  // namespace

std::optional<std::wstring> SystemMessageForHResult(HResult hr) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Takes ownership before the length test, so the buffer FormatMessageW allocated is freed on
  // both returns and also if building the string throws.
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(buffer);
  if (length == 0 || buffer == nullptr) return std::nullopt;
  return std::wstring(buffer, length);
}

std::wstring SystemComErrorText(HResult hr) { return ComErrorText(hr, SystemMessageForHResult); }

}  // namespace castorel
