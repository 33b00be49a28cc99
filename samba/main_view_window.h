#pragma once
// The window the wizard pages address as the main view: the active view of the
// application's main frame, looked up at each use.

#include <windows.h>

#include "framework/frame_wnd.h"
#include "framework/view.h"
#include "framework/win_app.h"

inline HWND MainViewWindow() {
  const CWinApp* app = CWinApp::Current();
  const CFrameWnd* frame = app ? app->MainWnd() : nullptr;
  const CView* view = frame ? frame->GetActiveView() : nullptr;
  return view ? view->GetSafeHwnd() : nullptr;
}
