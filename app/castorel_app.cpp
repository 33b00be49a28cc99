/*
 * Brings the program up in a fixed order: common controls, base start-up, OLE, settings, document
 * template, command line. A failure of OLE or of the command line returns FALSE before the main
 * window is shown. The About command is handled here, and other command ids go on to the base
 * class.
 */
#include "app/castorel_app.h"

#include <commctrl.h>

#include "app/about_dlg.h"
#include "app/castorel_view.h"
#include "app/main_frame.h"
#include "catalogue/castorel_doc.h"
#include "framework/doc_template.h"
#include "framework/frame_wnd.h"
#include "framework/standard_ids.h"
#include "res/resource.h"

BOOL CCastorelApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);

  CWinApp::InitInstance();

  // The wizard's boot-library calls on this thread need OLE.
  if (!InitOle()) {
    AppMessageBox(IDS_OLE_INIT_FAILED, MB_OK);
    return FALSE;
  }

  SetRegistryKey(L"Velkora");
  LoadStdProfileSettings(4);

  // Registered before the command line is processed, so that its command finds the document, frame
  // and view factories in place.
  AddDocTemplate(std::make_unique<CSingleDocTemplate>(
      IDR_MAINFRAME, [] { return std::make_unique<CCastorelDoc>(); }, [] { return std::make_unique<CMainFrame>(); },
      [] { return std::make_unique<CCastorelView>(); }));

  CCommandLineInfo commandLine;
  ParseCommandLine(commandLine);
  if (!ProcessShellCommand(commandLine)) return FALSE;

  ::ShowWindow(MainHwnd(), SW_SHOW);
  ::UpdateWindow(MainHwnd());
  return TRUE;
}

BOOL CCastorelApp::OnCmdMsg(UINT id) {
  if (id == ID_APP_ABOUT) {
    OnAppAbout();
    return TRUE;
  }
  return CWinApp::OnCmdMsg(id);
}

void CCastorelApp::OnAppAbout() {
  CAboutDlg about;
  about.DoModal();
}
