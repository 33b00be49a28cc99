/*
 * Runs a template dialog modally: DoModal hands `this` to the dialog procedure, WM_INITDIALOG
 * fills the controls from the members, and OK reads them back before ending. WindowProc offers a
 * command to OnCommand first, so a derived class can take over IDOK or IDCANCEL.
 */
#include "framework/dialog.h"

#include "framework/win_app.h"
#include "framework/window_placement.h"

INT_PTR CDialog::DoModal() {
  CWinApp* app = CWinApp::Current();
  HWND owner = m_parent ? m_parent : (app ? app->MainHwnd() : nullptr);
  HINSTANCE instance = app ? app->Instance() : ::GetModuleHandleW(nullptr);
  return ::DialogBoxParamW(instance, MAKEINTRESOURCEW(m_templateId), owner, &CWnd::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Taken before OnInitDialog, which may move or resize the window; NeedsPlacing gets this
      // earlier rectangle.
      const RECT before = GetWindowRect();
      const BOOL result = OnInitDialog();
      if (NeedsPlacing(m_hWnd, before)) CenterWindow(m_hWnd, ::GetWindow(m_hWnd, GW_OWNER));
      return result;
    }
    case WM_COMMAND:
      if (OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp))) return 0;
      // Other notifications from a control numbered IDOK or IDCANCEL do not close the dialog.
      if (HIWORD(wp) == BN_CLICKED || lp == 0) {
        if (LOWORD(wp) == IDOK) {
          OnOK();
          return 0;
        }
        if (LOWORD(wp) == IDCANCEL) {
          OnCancel();
          return 0;
        }
      }
      return Default(msg, wp, lp);
    default: return CWnd::WindowProc(msg, wp, lp);
  }
}
