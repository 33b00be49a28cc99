#pragma once
// CMainFrame: the program's main window: white menu bar, status bar, and the firmware
// choice from the File menu.

#include "framework/frame_wnd.h"
#include "framework/gdi.h"
#include "framework/status_bar.h"

class CMainFrame : public CFrameWnd {
 public:
  CMainFrame() = default;

  CStatusBar m_statusBar;
  CBrush m_menuBrush;

  // Command 32773: lists the model's images and makes the chosen one current.
  void OnOpenFirmware();

 protected:
  int OnCreate(CREATESTRUCTW& create) override;
  BOOL OnCommand(UINT id, UINT notifyCode, HWND control) override;
};
