#pragma once
// CDialog: a modal dialog on a dialog template. Its contract is its public members plus
// the modal result; data exchange moves the members into the controls at initialisation
// and back on OK.

#include "framework/window.h"

class CDialog : public CWnd {
 public:
  // parent null: owned by the application's main window, if there is one.
  explicit CDialog(UINT templateId, HWND parent = nullptr) : m_templateId(templateId), m_parent(parent) {}

  // Runs the dialog; the result passed to EndDialog, or -1 when it could not be shown.
  virtual INT_PTR DoModal();
  void EndDialog(int result) { ::EndDialog(m_hWnd, result); }

 protected:
  // Fills the controls from the members; TRUE leaves the focus to the dialog manager.
  virtual BOOL OnInitDialog();
  // OK: reads the controls back and ends with IDOK when they were accepted.
  virtual void OnOK();
  // Cancel, Escape and the close box: ends with IDCANCEL.
  virtual void OnCancel();
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

  UINT m_templateId;
  HWND m_parent;
};
