/*
 * Ties a view's life to its document and runs a form view as a modeless child dialog. Create
 * records the form's initial size, and ResizeParentToFit later compares the current client area
 * with it. Messages arrive through CWnd::DialogProc, which binds the window to the object during
 * creation.
 */
#include "framework/view.h"

#include <algorithm>

#include "framework/document.h"
#include "framework/frame_wnd.h"
#include "framework/standard_ids.h"
#include "framework/win_app.h"

CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CFormView::Create(CFrameWnd& frame) {
  // Set before the dialog exists, because WM_INITDIALOG already reaches WindowProc during the
  // creation call.
  m_frame = &frame;
  HWND hwnd = ::CreateDialogParamW(CWinApp::Current()->Instance(), MAKEINTRESOURCEW(m_templateId), frame.m_hWnd,
                                   &CWnd::DialogProc, reinterpret_cast<LPARAM>(this));
  if (!hwnd) return FALSE;
  const RECT rc = GetClientRect();
  m_formSize = {rc.right - rc.left, rc.bottom - rc.top};
  ::SetWindowLongPtrW(hwnd, GWLP_ID, kFirstPaneId);
  ::SetWindowLongW(hwnd, GWL_EXSTYLE, ::GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  ShowWindow(SW_SHOW);
  return TRUE;
}

void CFormView::OnInitialUpdate() { UpdateData(FALSE); }

BOOL CFormView::PreTranslateMessage(MSG* msg) {
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  // IsDialogMessageW dispatches what it handles, so TRUE tells the message loop not to dispatch it
  // again.
  return ::IsDialogMessageW(m_hWnd, msg);
}

void CFormView::ResizeParentToFit() {
  if (!m_frame) return;
  const RECT view = GetClientRect();
  const LONG width = view.right - view.left;
  const LONG height = view.bottom - view.top;
  // With a view of 800 by 500 and a form of 600 by 520, shrinkX is 200 and shrinkY 0; the frame's
  // outer size drops by just that much.
  const LONG shrinkX = width - std::min(width, m_formSize.cx);
  const LONG shrinkY = height - std::min(height, m_formSize.cy);
  if (shrinkX == 0 && shrinkY == 0) return;
  const RECT frame = m_frame->GetWindowRect();
  ::SetWindowPos(m_frame->m_hWnd, nullptr, 0, 0, frame.right - frame.left - shrinkX, frame.bottom - frame.top - shrinkY,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CFormView::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: return FALSE;  // the frame decides the focus
    // A zero lp means no control sent the command; a real button with these IDs passes its handle
    // and goes on to OnCommand.
    case WM_COMMAND:
      // Enter and Escape inside a form must not end anything.
      if (lp == 0 && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) return 0;
      break;
    default: break;
  }
  return CView::WindowProc(msg, wp, lp);
}
