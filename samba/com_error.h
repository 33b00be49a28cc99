#pragma once
// A boot-library call that failed with an HRESULT, and the text a user sees for it.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "common/hresult.h"

namespace castorel {

class ComError : public std::exception {
 public:
  explicit ComError(HResult hr);
  HResult Hr() const noexcept { return m_hr; }
  // Short narrow text for logs: "COM error 0x80004003".
  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  HResult m_hr;
  std::string m_what;
};

// The system's message for an HRESULT, as the system gives it; nullopt when it has none.
using SystemMessageLookup = std::function<std::optional<std::wstring>(HResult)>;

// The text for an HRESULT the system has no message for.
std::wstring FallbackComErrorText(HResult hr);

// The system's message without its trailing CR LF, or the fallback text when there is none.
// An empty lookup means no message table (the native build).
std::wstring ComErrorText(HResult hr, const SystemMessageLookup& systemMessage = {});

}  // namespace castorel
