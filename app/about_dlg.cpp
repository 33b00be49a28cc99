/*
 * Fills the About box's version line once, while the dialog opens, from a resource string and the
 * running executable's version resource.
 */
#include "app/about_dlg.h"

#include "app/file_version_info.h"
#include "framework/data_exchange.h"
#include "framework/resource_string.h"
#include "res/resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(CDataExchange& dx) { DDX_Control(dx, IDC_ABOUT_VERSION, m_versionText); }

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  std::wstring text = LoadResString(IDS_ABOUT_PREFIX);
  CFileVersionInfo version;
  // Without a readable version block the prefix is shown alone.
  if (version.ReadOwnModule()) text += version.GetFileVersion();
  m_versionText.SetText(text);
  return TRUE;
}
