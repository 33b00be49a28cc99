#pragma once
// CPropertySheet and CPropertyPage: the platform's property sheet, used as a wizard. The
// sheet only assembles pages; each page shows its part and answers the sheet's
// notifications through its hooks (the answer goes back through DWLP_MSGRESULT).

#include <windows.h>
#include <prsht.h>

#include <vector>

#include "framework/dialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId);

  // The sheet window (the page's parent) once the page exists.
  HWND SheetWindow() const { return GetParent(); }
  CPropertySheet* Sheet() const { return m_sheet; }

  PROPSHEETPAGEW m_psp{};

 protected:
  // Page activation: TRUE to accept. The base fills the controls again after the first time.
  virtual BOOL OnSetActive();
  // Page deactivation: TRUE to allow leaving. The base reads the controls back.
  virtual BOOL OnKillActive();
  // Wizard buttons: 0 for the next/previous page, -1 to stay, or a template ID to go to.
  virtual LRESULT OnWizardNext() { return 0; }
  virtual LRESULT OnWizardBack() { return 0; }
  // TRUE to let the wizard finish.
  virtual BOOL OnWizardFinish() { return TRUE; }
  // TRUE to allow cancelling; FALSE keeps the sheet open.
  virtual BOOL OnQueryCancel() { return TRUE; }
  // The sheet is closing by Cancel.
  virtual void OnReset() {}

  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  friend class CPropertySheet;
  static INT_PTR CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  CPropertySheet* m_sheet = nullptr;
  bool m_firstSetActive = true;
};

class CPropertySheet : public CWnd {
 public:
  CPropertySheet();

  // Pages are shown in the order added; the sheet does not own them.
  void AddPage(CPropertyPage& page);
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }

  // Runs the sheet modally, owned by the application's main window. IDOK when it was
  // finished, IDCANCEL when it was cancelled, the result given to EndDialog when a page
  // ended it, -1 when it could not be shown.
  INT_PTR DoModal();
  // Ends the modal run with `result`: the sheet presses its own Cancel button (posted).
  void EndDialog(int result);

  // The sheet's window while it runs (known from its first page).
  HWND SheetWindow() const { return m_hWnd; }
  // Wizard buttons (PSWIZB_*). Posted, as the platform does: the state changes later.
  void SetWizardButtons(DWORD flags) const;
  // Presses a button (PSBTN_*) at once.
  void PressButton(int button) const;
  // Replaces the Finish button's text at once (and hides Back and Next).
  void SetFinishText(const wchar_t* text) const;

  PROPSHEETHEADERW m_psh{};

 private:
  friend class CPropertyPage;
  std::vector<CPropertyPage*> m_pages;
  int m_endResult = 0;
  bool m_ended = false;
};
