#pragma once
// The message boundary: no exception leaves a window procedure. One that escapes a
// handler is shown to the user once, in an error box, and the message simply ends.

#include <windows.h>

#include <exception>
#include <stdexcept>
#include <string>

// An error whose text is meant for the user as it stands.
class CUserError : public std::runtime_error {
 public:
  explicit CUserError(std::wstring text) : std::runtime_error("user error"), m_text(std::move(text)) {}
  const std::wstring& Text() const { return m_text; }

 private:
  std::wstring m_text;
};

// The text shown for an exception: an improper-argument text for index and argument
// errors, an out-of-memory text, a CUserError's own text, otherwise what() as UTF-8.
std::wstring ExceptionText(const std::exception_ptr& error);

// Shows the exception in an error box owned by the thread's active window. While one such
// box is up, further exceptions are not shown again (a repeating timer cannot stack boxes).
void ReportException(const std::exception_ptr& error);
