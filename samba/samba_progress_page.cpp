#include "samba/samba_progress_page.h"

#include <cstdint>
#include <cwchar>
#include <iterator>
#include <string>
#include <system_error>

#include "app/window_messages.h"
#include "common/kernel_handle_win32.h"
#include "framework/data_exchange.h"
#include "framework/message_boundary.h"
#include "framework/resource_string.h"
#include "framework/win_app.h"
#include "res/resource.h"
#include "samba/main_view_window.h"
#include "samba/progress_page_messages.h"
#include "samba/programming_thread.h"

namespace {

constexpr int kProgressMax = 100;

// The text is borrowed, not copied, so it has to stay valid until the caller has used it.
const wchar_t* TextOrEmpty(LRESULT answer) {
  const auto* text = reinterpret_cast<const wchar_t*>(answer);
  return text ? text : L"";
}

// Both numbers as their unsigned 32-bit values, as the message format expects. A format that
// cannot be loaded is an empty text, and so is the message.
std::wstring FormatProgrammingError(std::uint32_t result, std::uint32_t lastHr) {
  // The format comes from a resource, so the compiler cannot check it: it must consume exactly two
  // unsigned values.
  const std::wstring format = LoadResString(IDS_PROGRAMMING_ERROR);
  if (format.empty()) return {};
  std::wstring text(format.size() + 32, L'\0');
  // The 32 extra characters cover two 32-bit numbers of up to ten decimal digits each and the
  // terminator. If the text still did not fit, swprintf would return a negative number and the
  // result would become empty.
  const int written = std::swprintf(text.data(), text.size(), format.c_str(), static_cast<unsigned>(result),
                                    static_cast<unsigned>(lastHr));
  text.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return text;
}

}  // namespace

CSambaProgressPage::CSambaProgressPage() : CPropertyPage(IDD_SAMBA_PROGRESS) {}

void CSambaProgressPage::DoDataExchange(CDataExchange& dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_FIRMWARE_VERSION, m_firmwareVersion);
  DDX_Control(dx, IDC_TARGET_DEVICE, m_targetDevice);
  DDX_Control(dx, IDC_CHIP_ID, m_chipId);
  DDX_Control(dx, IDC_PROGRAM_PROGRESS, m_progress);
  DDX_Control(dx, IDC_START, m_startButton);
}

BOOL CSambaProgressPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_targetDevice.SetText(TextOrEmpty(::SendMessageW(MainViewWindow(), castorel::GET_DEVICE_NAME, 0, 0)));
  m_progress.SetRange(0, kProgressMax);
  m_progress.SetPos(0);
  m_firmwareVersion.SetText(TextOrEmpty(::SendMessageW(MainViewWindow(), castorel::GET_FW_VERSION, 0, 0)));
  m_running = false;
  return TRUE;
}

BOOL CSambaProgressPage::OnQueryCancel() { return m_running ? FALSE : TRUE; }

BOOL CSambaProgressPage::OnCommand(UINT id, UINT notifyCode, HWND control) {
  if (id == IDC_START && notifyCode == BN_CLICKED) {
    OnStart();
    return TRUE;
  }
  return CPropertyPage::OnCommand(id, notifyCode, control);
}

void CSambaProgressPage::OnStart() {
  if (m_running) return;
  m_running = true;
  m_startButton.EnableWindow(FALSE);
  DWORD threadId = 0;
  // The run reports only through this page's window; nobody waits on the thread itself, so its
  // handle goes at once.
  const castorel::KernelHandle thread(::CreateThread(nullptr, 0, &ProgrammingThreadProc, m_hWnd, 0, &threadId));
  if (!thread) {
    // No run, so no completion will come: back to idle, or the wizard could never close.
    const DWORD error = ::GetLastError();
    m_running = false;
    m_startButton.EnableWindow(TRUE);
    throw std::system_error(static_cast<int>(error), std::system_category(), "cannot start the programming run");
  }
}

void CSambaProgressPage::OnProgramStep(WPARAM bytesWritten, LPARAM imageSize) {
  const auto written = static_cast<std::uint32_t>(bytesWritten);
  const auto size = static_cast<std::uint32_t>(imageSize);
  if (size == 0) return;  // the run never sends it without an image; nothing to divide by
  // Whole percent, rounded down: 65536 of 262144 bytes gives 25. The product must fit in 32 bits,
  // which holds up to 42,949,672 bytes written.
  m_progress.SetPos(static_cast<int>(written * 100u / size));
}

void CSambaProgressPage::OnSetChipId(WPARAM chipId) {
  wchar_t text[16] = {};
  std::swprintf(text, std::size(text), L"%X", static_cast<unsigned>(static_cast<std::uint32_t>(chipId)));
  m_chipId.SetText(text);
}

// Any nonzero code is a failure, including negative ones: -1 arrives as 0xFFFFFFFF.
void CSambaProgressPage::OnProgrammingDone(WPARAM result, LPARAM lastHr) {
  m_startButton.EnableWindow(TRUE);
  // Cleared before the wizard moves on or closes, since OnQueryCancel refuses while it is set.
  m_running = false;
  const auto code = static_cast<std::uint32_t>(result);
  if (code == 0) {
    ::SendMessageW(SheetWindow(), PSM_PRESSBUTTON, PSBTN_NEXT, 0);
    return;
  }
  AppMessageBox(FormatProgrammingError(code, static_cast<std::uint32_t>(lastHr)), MB_OK | MB_ICONERROR);
  if (CPropertySheet* sheet = Sheet()) sheet->EndDialog(IDCANCEL);
}

LRESULT CSambaProgressPage::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  // The answer is a pointer that the worker reads after this send has returned, so the main view
  // must keep the data alive beyond the call.
  if (msg == castorel::GET_FIRMWARE || msg == castorel::GET_DEVICE_NAME) {
    // The run's questions, answered by the main view on this thread.
    return ::SendMessageW(MainViewWindow(), msg, 0, 0);
  }
  if (msg == castorel::PROGRAM_STEP) {
    OnProgramStep(wp, lp);
    return 0;
  }
  if (msg == castorel::SET_CHIP_ID) {
    OnSetChipId(wp);
    return 0;
  }
  if (msg == castorel::PROGRAMMING_DONE) {
    OnProgrammingDone(wp, lp);
    return 1;
  }
  return CPropertyPage::WindowProc(msg, wp, lp);
}
