#include "framework/message_boundary.h"

#include <new>

#include "common/text_encoding.h"
#include "framework/resource_string.h"
#include "framework/standard_ids.h"
#include "framework/win_app.h"

std::wstring ExceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CUserError& e) {
    return e.Text();
  } catch (const std::out_of_range&) {
    return LoadResString(kInvalidArgumentString, L"Encountered an improper argument.");
  } catch (const std::invalid_argument&) {
    return LoadResString(kInvalidArgumentString, L"Encountered an improper argument.");
  } catch (const std::bad_alloc&) {
    return L"Out of memory.";
  } catch (const std::exception& e) {
    return castorel::WideFromUtf8(e.what());
  } catch (...) {
    return L"An unexpected error occurred.";
  }
}

void ReportException(const std::exception_ptr& error) {
  static bool showing = false;
  // The box below runs its own message loop, so a handler can fail and come back here while it is
  // up.
  if (showing) return;
  showing = true;
  std::wstring text;
  // Building the text allocates and may itself throw.
  try {
    text = ExceptionText(error);
  } catch (...) {
    text = L"Out of memory.";
  }
  const CWinApp* app = CWinApp::Current();
  const std::wstring title = app ? app->AppTitle() : std::wstring();
  ::MessageBoxW(::GetActiveWindow(), text.c_str(), title.c_str(), MB_OK | MB_ICONSTOP);
  showing = false;
}
