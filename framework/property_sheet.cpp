/*
 * Assembles pages into a platform property sheet and turns its notifications into calls of the
 * page hooks. Each page stores its own address in its page structure, DoModal copies those
 * structures for PropertySheetW, and PageProc gets the address back at WM_INITDIALOG, so pages
 * must stay alive and in place during the run. The first page created also gives the sheet object
 * its window handle, which the button methods need.
 */
#include "framework/property_sheet.h"

#include <commctrl.h>

#include "framework/win_app.h"
#include "framework/window_placement.h"

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId) {
  m_psp.dwSize = sizeof m_psp;
  m_psp.dwFlags = PSP_DEFAULT;
  m_psp.pszTemplate = MAKEINTRESOURCEW(templateId);
  m_psp.pfnDlgProc = &CPropertyPage::PageProc;
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
}

BOOL CPropertyPage::OnSetActive() {
  // The first activation follows OnInitDialog, which has just filled the controls, so refilling
  // starts with the second.
  if (m_firstSetActive)
    m_firstSetActive = false;
  else
    UpdateData(FALSE);
  return TRUE;
}

BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

LRESULT CPropertyPage::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lp);
    switch (header->code) {
      // The sheet's answers differ from the hooks': 0 accepts activation and -1 refuses it, while
      // for leaving, finishing and cancelling TRUE means refuse.
      case PSN_SETACTIVE: return OnSetActive() ? 0 : -1;
      case PSN_KILLACTIVE: return OnKillActive() ? FALSE : TRUE;
      case PSN_WIZNEXT: return OnWizardNext();
      case PSN_WIZBACK: return OnWizardBack();
      case PSN_WIZFINISH: return OnWizardFinish() ? FALSE : TRUE;
      case PSN_QUERYCANCEL: return OnQueryCancel() ? FALSE : TRUE;
      case PSN_RESET: OnReset(); return 0;
      default: break;
    }
  }
  // Kept from CDialog::WindowProc, whose IDOK and IDCANCEL branches would call EndDialog on the
  // page's window.
  if (msg == WM_COMMAND) {
    // OK and Cancel belong to the sheet, not to a page.
    if (OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp))) return 0;
    return Default(msg, wp, lp);
  }
  return CDialog::WindowProc(msg, wp, lp);
}

INT_PTR CALLBACK CPropertyPage::PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CWnd* self = FromHandle(hwnd);
  if (msg == WM_INITDIALOG) {
    auto* page = reinterpret_cast<CPropertyPage*>(reinterpret_cast<const PROPSHEETPAGEW*>(lp)->lParam);
    page->Attach(hwnd);
    if (page->m_sheet && !page->m_sheet->m_hWnd) {
      // The first page is created while the sheet, already sized, is still hidden: centring it
      // here needs no sheet callback, whose flag would change the sheet's header.
      page->m_sheet->m_hWnd = ::GetParent(hwnd);
      CenterWindow(page->m_sheet->m_hWnd, ::GetWindow(page->m_sheet->m_hWnd, GW_OWNER));
    }
    self = page;
  }
  // Messages sent before WM_INITDIALOG have no object yet; FALSE leaves them to the dialog
  // manager.
  if (!self) return FALSE;
  return DispatchDialogMessage(self, hwnd, msg, wp, lp);
}

CPropertySheet::CPropertySheet() {
  m_psh.dwSize = sizeof m_psh;
  m_psh.dwFlags = PSH_PROPSHEETPAGE;
}

void CPropertySheet::AddPage(CPropertyPage& page) {
  page.m_sheet = this;
  m_pages.push_back(&page);
}

INT_PTR CPropertySheet::DoModal() {
  CWinApp* app = CWinApp::Current();
  std::vector<PROPSHEETPAGEW> pages;
  for (CPropertyPage* page : m_pages) {
    page->m_psp.hInstance = app ? app->Instance() : ::GetModuleHandleW(nullptr);
    pages.push_back(page->m_psp);
  }
  m_psh.hwndParent = m_psh.hwndParent ? m_psh.hwndParent : (app ? app->MainHwnd() : nullptr);
  m_psh.hInstance = app ? app->Instance() : ::GetModuleHandleW(nullptr);
  m_psh.nPages = static_cast<UINT>(pages.size());
  m_psh.ppsp = pages.data();
  m_ended = false;
  const INT_PTR result = ::PropertySheetW(&m_psh);
  // The window is gone; null lets the next run's first page record the new one.
  m_hWnd = nullptr;
  m_psh.ppsp = nullptr;
  if (result < 0) return -1;
  if (m_ended) return m_endResult;
  return result > 0 ? IDOK : IDCANCEL;
}

// The Cancel press makes PropertySheetW return 0, so the wanted result is kept aside: after
// EndDialog(7), DoModal sees m_ended and answers 7 instead of IDCANCEL.
void CPropertySheet::EndDialog(int result) {
  m_endResult = result;
  m_ended = true;
  if (m_hWnd) ::PostMessageW(m_hWnd, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
}

void CPropertySheet::SetWizardButtons(DWORD flags) const {
  ::PostMessageW(m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

void CPropertySheet::PressButton(int button) const {
  ::SendMessageW(m_hWnd, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
}

void CPropertySheet::SetFinishText(const wchar_t* text) const {
  ::SendMessageW(m_hWnd, PSM_SETFINISHTEXTW, 0, reinterpret_cast<LPARAM>(text));
}
