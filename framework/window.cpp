/*
 * Connects window handles to CWnd objects and carries messages from Windows to WindowProc. A
 * window property maps an attached handle to its object and m_hWnd maps back; Attach and Detach
 * keep the two in step. Dialogs enter through DialogProc and subclassed controls through
 * SubclassProc. Both go through GuardedWindowProc, and Default hands on what a handler leaves
 * alone.
 */
#include "framework/window.h"

#include <commctrl.h>

#include "framework/data_exchange.h"
#include "framework/message_boundary.h"

namespace {
// Window property that holds the framework object of a window.
constexpr wchar_t kObjectProperty[] = L"FrameworkWindowObject";
// Procedure and ID together identify the subclass, so removal must use the same pair.
constexpr UINT_PTR kSubclassId = 1;
}  // namespace

CWnd::~CWnd() {
  // A hook left behind would keep calling this object after its death. The window itself is not
  // destroyed.
  if (m_subclassed)
    UnsubclassWindow();
  else if (m_hWnd)
    Detach();
}

CWnd* CWnd::FromHandle(HWND hwnd) { return hwnd ? static_cast<CWnd*>(::GetPropW(hwnd, kObjectProperty)) : nullptr; }

void CWnd::Attach(HWND hwnd) {
  m_hWnd = hwnd;
  ::SetPropW(hwnd, kObjectProperty, this);
}

void CWnd::Detach() {
  if (m_hWnd) ::RemovePropW(m_hWnd, kObjectProperty);
  m_hWnd = nullptr;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  // One object serves one window: an object already bound, a window that already has an object and
  // a null handle are refused.
  if (!hwnd || m_hWnd || FromHandle(hwnd)) return FALSE;
  if (!::SetWindowSubclass(hwnd, &CWnd::SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return FALSE;
  m_subclassed = true;
  Attach(hwnd);
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(int id, HWND parent) { return SubclassWindow(::GetDlgItem(parent, id)); }

HWND CWnd::UnsubclassWindow() {
  HWND hwnd = m_hWnd;
  if (!m_subclassed || !hwnd) return nullptr;
  ::RemoveWindowSubclass(hwnd, &CWnd::SubclassProc, kSubclassId);
  m_subclassed = false;
  Detach();
  return hwnd;
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

std::wstring CWnd::GetText() const {
  const int length = ::GetWindowTextLengthW(m_hWnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(m_hWnd, text.data(), length + 1);
  // GetWindowTextLengthW may report more than the real length, so the count copied decides.
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

RECT CWnd::GetClientRect() const {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  return rc;
}

RECT CWnd::GetWindowRect() const {
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  return rc;
}

BOOL CWnd::UpdateData(BOOL save) {
  CDataExchange dx(*this, save != FALSE);
  try {
    DoDataExchange(dx);
  } catch (const CDataExchange::Failed&) {
    // The exchange ends where Failed was thrown; nothing here undoes earlier transfers, and other
    // exceptions pass to the caller.
    return FALSE;
  }
  return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::DoDataExchange(CDataExchange&) {}

BOOL CWnd::OnCommand(UINT, UINT, HWND) { return FALSE; }

HBRUSH CWnd::OnCtlColor(HDC dc, HWND control, UINT ctlColorType) {
  // Turns the type back into its message: CTLCOLOR_STATIC is 6, and WM_CTLCOLORMSGBOX (0x132) plus
  // 6 is WM_CTLCOLORSTATIC (0x138).
  return reinterpret_cast<HBRUSH>(
      Default(WM_CTLCOLORMSGBOX + ctlColorType, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp))) return 0;
      break;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      // For WM_CTLCOLORDLG this is the dialog itself, which must not reflect the message to
      // itself; hence the test against m_hWnd.
      HWND control = reinterpret_cast<HWND>(lp);
      // A framework control may supply its own colours (its reflected message).
      if (control && control != m_hWnd && FromHandle(control)) {
        if (LRESULT brush = ::SendMessageW(control, kReflectBase + msg, wp, lp)) return brush;
      }
      return reinterpret_cast<LRESULT>(OnCtlColor(reinterpret_cast<HDC>(wp), control, CtlColorTypeOf(msg)));
    }
    default: break;
  }
  return Default(msg, wp, lp);
}

LRESULT CWnd::Default(UINT msg, WPARAM wp, LPARAM lp) {
  // In a dialog the dialog manager does the default processing once DialogProc returns FALSE, so
  // this only records the request.
  if (m_dialogDefaulted) {
    *m_dialogDefaulted = true;
    return 0;
  }
  if (m_subclassed) return ::DefSubclassProc(m_hWnd, msg, wp, lp);
  return ::DefWindowProcW(m_hWnd, msg, wp, lp);
}

LRESULT CWnd::GuardedWindowProc(UINT msg, WPARAM wp, LPARAM lp, bool& failed) {
  failed = false;
  // Exceptions must not cross back into Windows, so they stop here; failed lets the caller tell
  // this 0 from a real result.
  try {
    return WindowProc(msg, wp, lp);
  } catch (...) {
    failed = true;
    ReportException(std::current_exception());
    return 0;
  }
}

INT_PTR CALLBACK CWnd::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CWnd* self = FromHandle(hwnd);
  if (msg == WM_INITDIALOG) {
    // lp is the object given to the creation call. Attaching it first lets the WM_INITDIALOG
    // handler use m_hWnd.
    self = reinterpret_cast<CWnd*>(lp);
    self->Attach(hwnd);
  }
  if (!self) return FALSE;  // messages before WM_INITDIALOG (WM_SETFONT)
  return DispatchDialogMessage(self, hwnd, msg, wp, lp);
}

INT_PTR CWnd::DispatchDialogMessage(CWnd* self, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCDESTROY) {
    self->Detach();
    self->PostNcDestroy();
    return FALSE;
  }
  bool defaulted = false;
  // A handler may send messages to its own dialog and re-enter this function. Each level has its
  // own flag, and restoring the outer pointer keeps it from pointing at a local that is gone.
  bool* const outer = self->m_dialogDefaulted;
  self->m_dialogDefaulted = &defaulted;
  bool failed = false;
  const LRESULT result = self->GuardedWindowProc(msg, wp, lp, failed);
  self->m_dialogDefaulted = outer;
  // Once a handler has called Default, the result it returns is dropped, even a nonzero one.
  if (failed || defaulted) return FALSE;
  switch (msg) {
    // These answer through the procedure's return value; all others through DWLP_MSGRESULT.
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON: return static_cast<INT_PTR>(result);
    // TRUE says the message was handled; the dialog manager then takes the real result from
    // DWLP_MSGRESULT.
    default: ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result); return TRUE;
  }
}

LRESULT CALLBACK CWnd::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR refData) {
  auto* self = reinterpret_cast<CWnd*>(refData);
  if (msg == WM_NCDESTROY) {
    // The control goes away before its object: let it finish, then forget it.
    const LRESULT result = ::DefSubclassProc(hwnd, msg, wp, lp);
    ::RemoveWindowSubclass(hwnd, &CWnd::SubclassProc, kSubclassId);
    // Cleared so that the destructor does not try to unhook a window that is gone.
    self->m_subclassed = false;
    self->Detach();
    self->PostNcDestroy();
    return result;
  }
  bool failed = false;
  const LRESULT result = self->GuardedWindowProc(msg, wp, lp, failed);
  if (!failed) return result;
  // A failed paint still has to be painted, or it would come back at once.
  return msg == WM_PAINT ? ::DefSubclassProc(hwnd, msg, wp, lp) : 0;
}
