/*
 * Turns a failing HRESULT into an exception with a short log text, and into the wide text shown to
 * a user, taken from the supplied lookup or else built from the code's number.
 */
#include "samba/com_error.h"

#include <cstdint>
#include <cstdio>

namespace castorel {
namespace {

// Codes an IDispatch implementation raises itself: FACILITY_ITF, just above the system's range.
constexpr std::uint32_t kDispatchErrorBase = 0x80040200;
constexpr std::uint32_t kDispatchErrorLast = 0x8004FFFF;

std::wstring Widen(const char* ascii) {
  std::wstring text;
  for (; *ascii != '\0'; ++ascii) text.push_back(static_cast<wchar_t>(*ascii));
  return text;
}

}  // namespace

ComError::ComError(HResult hr) : m_hr(hr) {
  char text[32];
  std::snprintf(text, sizeof text, "COM error 0x%08X", static_cast<std::uint32_t>(hr));
  m_what = text;
}

std::wstring FallbackComErrorText(HResult hr) {
  const auto code = static_cast<std::uint32_t>(hr);
  char text[48];
  // The base itself is excluded: 0x80040201 gives "IDispatch error #1", while 0x80040200 gives
  // "Unknown error 0x80040200".
  if (code > kDispatchErrorBase && code <= kDispatchErrorLast) {
    std::snprintf(text, sizeof text, "IDispatch error #%d", static_cast<int>(code - kDispatchErrorBase));
  } else {
    std::snprintf(text, sizeof text, "Unknown error 0x%0X", code);
  }
  return Widen(text);
}

std::wstring ComErrorText(HResult hr, const SystemMessageLookup& systemMessage) {
  std::optional<std::wstring> message;
  // Calling an empty std::function would throw, hence the test.
  if (systemMessage) message = systemMessage(hr);
  if (!message || message->empty()) return FallbackComErrorText(hr);
  // Removes one line break only; any inside the message stay.
  if (message->ends_with(L"\r\n")) message->resize(message->size() - 2);
  return *message;
}

}  // namespace castorel
