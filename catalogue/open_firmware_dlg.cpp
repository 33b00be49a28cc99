/*
 * Shows the caller's names in a combo box and keeps the chosen index in m_selection.
 */
#include "catalogue/open_firmware_dlg.h"

#include "framework/data_exchange.h"
#include "res/resource.h"

COpenFirmwareDlg::COpenFirmwareDlg() : CDialog(IDD_OPEN_FIRMWARE) {}

void COpenFirmwareDlg::DoDataExchange(CDataExchange& dx) { DDX_Control(dx, IDC_FIRMWARE_LIST, m_combo); }

BOOL COpenFirmwareDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const std::wstring& name : m_names) m_combo.AddString(name);
  m_combo.SetCurSel(0);  // the newest image, not the current one
  return TRUE;
}

void COpenFirmwareDlg::OnOK() {
  m_selection = m_combo.GetCurSel();
  // CB_ERR means nothing is selected; returning before the base call keeps the dialog open.
  if (m_selection == CB_ERR) return;
  CDialog::OnOK();
}
