#include "app/castorel_view.h"

#include <stdexcept>

#include "app/shell_file_operation.h"
#include "app/window_messages.h"
#include "catalogue/castorel_doc.h"
#include "common/bounded_file.h"
#include "framework/data_exchange.h"
#include "framework/frame_wnd.h"
#include "framework/win_app.h"
#include "res/resource.h"
#include "samba/update_wizard.h"

namespace castorel {
const UINT SHOW_SWITCH_OFF_DIALOG = RegisterProgramMessage(L"SHOW_SWITCH_OFF_DIALOG");
}  // namespace castorel

namespace {
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr wchar_t kSwitchOffText[] = L"Switch your NUVRA off and on again\r\rand wait for the update to complete";

// A folder, device or pipe named like an update file could hang the shell's copy: refused as an
// improper argument, as a missing update file is.
void RequireDiskFile(const std::wstring& path) {
  if (castorel::CheckDiskFile(path) != castorel::FileReadStatus::kNotDiskFile) return;
  throw std::invalid_argument("the update file is not a disk file");
}
}  // namespace

CCastorelView::CCastorelView() : CFormView(IDD_CASTOREL_FORM), m_brush(kWhite) {}

CCastorelDoc* CCastorelView::GetDocument() const { return static_cast<CCastorelDoc*>(m_pDocument); }

void CCastorelView::DoDataExchange(CDataExchange& dx) {
  DDX_Control(dx, IDC_BANNER, m_picture);
  DDX_Control(dx, IDC_UPDATE_BLUETOOTH, m_bluetoothButton);
  DDX_Control(dx, IDC_UPDATE_FIRMWARE, m_firmwareButton);
}

void CCastorelView::OnInitialUpdate() {
  CFormView::OnInitialUpdate();
  if (CFrameWnd* frame = GetParentFrame()) frame->RecalcLayout();
  ResizeParentToFit();
  const CCastorelDoc* document = GetDocument();
  if (document && !document->m_drive.empty()) {
    KillTimer(kDrivePollTimer);
    m_bluetoothButton.EnableWindow(TRUE);
  } else {
    // A new document may have lost the drive: wait for it again.
    m_bluetoothButton.EnableWindow(FALSE);
    SetTimer(kDrivePollTimer, kDrivePollMs);
  }
}

BOOL CCastorelView::OnCommand(UINT id, UINT notifyCode, HWND control) {
  (void)notifyCode;
  (void)control;
  switch (id) {
    case IDC_UPDATE_BLUETOOTH: OnUpdateBluetooth(); return TRUE;
    case IDC_UPDATE_FIRMWARE: OnUpdateFirmware(); return TRUE;
    default: return FALSE;
  }
}

HBRUSH CCastorelView::OnCtlColor(HDC, HWND, UINT) { return m_brush; }

void CCastorelView::OnDrivePoll() {
  CCastorelDoc* document = GetDocument();
  if (document && document->QueryDriveLetter()) {
    KillTimer(kDrivePollTimer);
    m_bluetoothButton.EnableWindow(TRUE);
  }
}

void CCastorelView::OnUpdateBluetooth() {
  CCastorelDoc* document = GetDocument();
  if (!document) return;
  CShellFileOperation operation;
  operation.Reset();
  // Both paths are taken before anything is copied: a missing file stops the command here.
  const std::wstring dfu = document->GetCurrentDfuPath();
  const std::wstring fpu = document->GetCurrentFpuPath();
  // A device or a pipe named like an update file would hang or feed the copy without end.
  for (const std::wstring& path : {dfu, fpu}) RequireDiskFile(path);
  operation.AddSourceFile(dfu);
  operation.AddSourceFile(fpu);
  operation.AddDestFile(document->m_drive + L"system\\");
  operation.m_operation.hwnd = m_hWnd;
  operation.m_operation.wFunc = FO_COPY;
  operation.m_operation.fFlags = FOF_NOCONFIRMMKDIR;
  operation.m_flagsSet = TRUE;
  // The shell reports its own failures; the device is told to restart either way.
  BOOL started = FALSE;
  operation.Execute(&started);
  PostMessage(castorel::SHOW_SWITCH_OFF_DIALOG);
  m_bluetoothButton.EnableWindow(FALSE);
}

void CCastorelView::OnUpdateFirmware() {
  // The update wizard runs here, modally, owned by the main window; nothing is refreshed
  // afterwards, whatever way it ended.
  RunUpdateWizard();
}

bool CCastorelView::AnswerRegisteredMessage(UINT msg, WPARAM wp, LRESULT& answer) {
  CCastorelDoc* document = GetDocument();
  if (msg == castorel::SHOW_SWITCH_OFF_DIALOG) {
    const CWinApp* app = CWinApp::Current();
    ::MessageBoxW(m_hWnd, kSwitchOffText, app ? app->AppTitle().c_str() : L"", MB_OK | MB_ICONINFORMATION);
    answer = 1;
    return true;
  }
  if (!document) return false;
  if (msg == castorel::GET_FIRMWARE) {
    answer = document->m_firmwareImage.GetSize() > 0 ? reinterpret_cast<LRESULT>(document->m_firmwareImage.View()) : 0;
    return true;
  }
  if (msg == castorel::GET_DEVICE_NAME) {
    answer = document->m_deviceName.empty() ? 0 : reinterpret_cast<LRESULT>(document->m_deviceName.c_str());
    return true;
  }
  if (msg == castorel::GET_FW_VERSION) {
    answer = reinterpret_cast<LRESULT>(document->m_fwVersion.c_str());
    return true;
  }
  if (msg == castorel::SET_DEVICE_NAME) {
    const auto* name = reinterpret_cast<const wchar_t*>(wp);
    document->m_deviceName = name ? name : L"";
    answer = 1;
    return true;
  }
  return false;
}

LRESULT CCastorelView::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= 0xC000) {  // registered messages
    LRESULT answer = 0;
    if (AnswerRegisteredMessage(msg, wp, answer)) return answer;
  }
  switch (msg) {
    case WM_ERASEBKGND: {
      const RECT client = GetClientRect();
      ::FillRect(reinterpret_cast<HDC>(wp), &client, m_brush);
      return 1;
    }
    case WM_TIMER:
      if (wp == kDrivePollTimer) OnDrivePoll();
      return Default(msg, wp, lp);
    default: return CFormView::WindowProc(msg, wp, lp);
  }
}
