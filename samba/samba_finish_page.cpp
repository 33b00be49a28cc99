#include "samba/samba_finish_page.h"

#include "framework/data_exchange.h"
#include "framework/resource_string.h"
#include "res/resource.h"

namespace {
constexpr wchar_t kDoneText[] = L"Done";
}  // namespace

CSambaFinishPage::CSambaFinishPage() : CPropertyPage(IDD_SAMBA_FINISH) {}

void CSambaFinishPage::DoDataExchange(CDataExchange& dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_UPDATED_TEXT, m_label);
}

BOOL CSambaFinishPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_label.SetFaceName(L"Arial");
  m_label.SetCharHeight(-50);
  m_label.SetWeight(FW_BOLD);
  m_label.SetForeColor(RGB(255, 0, 0));
  m_label.SetText(LoadResString(IDS_DEVICE_UPDATED));
  return TRUE;
}

BOOL CSambaFinishPage::OnSetActive() {
  const HWND sheet = SheetWindow();
  ::PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, PSWIZB_FINISH);
  // The wide message explicitly: the Finish button shows the whole text and Back and Next go.
  ::SendMessageW(sheet, PSM_SETFINISHTEXTW, 0, reinterpret_cast<LPARAM>(kDoneText));
  // Nothing is left to cancel once the device has been written.
  ::ShowWindow(::GetDlgItem(sheet, IDCANCEL), SW_HIDE);
  CPropertyPage::OnSetActive();
  return TRUE;
}
