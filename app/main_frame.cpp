#include "app/main_frame.h"

#include "catalogue/castorel_doc.h"
#include "catalogue/open_firmware_dlg.h"
#include "framework/standard_ids.h"
#include "res/resource.h"

int CMainFrame::OnCreate(CREATESTRUCTW& create) {
  if (!m_menuBrush.CreateSolidBrush(RGB(255, 255, 255))) return -1;
  // Only the bar itself turns white; its drop-down menus keep the system's colours.
  MENUINFO info{};
  info.cbSize = sizeof info;
  info.fMask = MIM_BACKGROUND;
  info.hbrBack = m_menuBrush;
  if (HMENU menu = ::GetMenu(m_hWnd); ::IsMenu(menu)) ::SetMenuInfo(menu, &info);

  if (CFrameWnd::OnCreate(create) == -1) return -1;
  if (!m_statusBar.Create(m_hWnd, kStatusBarId)) return -1;
  if (!m_statusBar.SetIndicators({ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL})) return -1;
  SetBottomBar(&m_statusBar);
  return 0;
}

BOOL CMainFrame::OnCommand(UINT id, UINT notifyCode, HWND control) {
  if (!control) {
    switch (id) {
      case ID_FILE_OPEN_FIRMWARE:
      case ID_FILE_OPEN:  // Ctrl+O: the one thing this program opens is a firmware version
        OnOpenFirmware();
        return TRUE;
      case ID_FILE_OPEN_BLUETOOTH:  // the update files always stay at their newest
      case ID_FILE_SAVE:            // the document has nothing to save
        return TRUE;
      default: break;
    }
  }
  return CFrameWnd::OnCommand(id, notifyCode, control);
}

void CMainFrame::OnOpenFirmware() {
  COpenFirmwareDlg dialog;
  dialog.m_selection = -1;
  auto* document = static_cast<CCastorelDoc*>(GetActiveDocument());
  if (!document) return;
  for (std::int32_t index = 0;; ++index) {
    const castorel::SplitPath file = document->GetFirmware(index);
    if (file.FullPath().empty()) break;
    dialog.m_names.push_back(file.fname);
  }
  // A dialog torn down without a choice (its loop ended from outside) changes nothing.
  if (dialog.DoModal() != IDOK || dialog.m_selection < 0) return;
  if (document->m_deviceType == castorel::kDeviceVI640)
    document->m_catalogue.m_current640 = dialog.m_selection;
  else if (document->m_deviceType == castorel::kDeviceVI680)
    document->m_catalogue.m_current680 = dialog.m_selection;
  document->LoadFirmwareImage();
  document->UpdateTitle();
}
