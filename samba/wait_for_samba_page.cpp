#include "samba/wait_for_samba_page.h"

#include <array>
#include <cstring>
#include <string_view>

#include "app/window_messages.h"
#include "common/text_encoding_win32.h"
#include "framework/data_exchange.h"
#include "framework/resource_string.h"
#include "framework/win_app.h"
#include "res/resource.h"
#include "samba/com_boot_library.h"
#include "samba/com_error.h"
#include "samba/com_error_win32.h"
#include "samba/main_view_window.h"
#include "samba/boot_library.h"
#include "samba/usb_monitor_name.h"

namespace {

constexpr wchar_t kArial[] = L"Arial";
constexpr LONG kWarningHeight = -50;
constexpr LONG kTextHeight = -15;
constexpr LONG kBold = FW_BOLD;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr wchar_t kKeysText[] =
    L"For models with firmware version 2.8.0 or later, switch on the unit while pressing WinSel keys 1 and 3.";

// Scan buffers hold narrow text in the thread's ANSI code page. A buffer the library filled
// to the end without a terminator is read no further than its own size.
std::wstring FromThreadAnsi(const char* text) {
  const std::size_t bytes = ::strnlen(text, castorel::kScanNameBytes);
  return castorel::WideFromThreadAnsi(std::string_view(text, bytes)).value_or(std::wstring());
}

std::wstring LibraryErrorText(castorel::HResult hr) {
  return L"Error \"" + castorel::SystemComErrorText(hr) +
         L"\"\rCannot load bootloader library.\rPlease reinstall application and try again";
}

}  // namespace

CWaitForSambaPage::CWaitForSambaPage() : CPropertyPage(IDD_WAIT_FOR_SAMBA) {}

void CWaitForSambaPage::DoDataExchange(CDataExchange& dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_SAFETY_TEXT, m_safetyLabel);
  DDX_Control(dx, IDC_INSTRUCTION_TEXT, m_menuLabel);
  DDX_Control(dx, IDC_WARNING_TEXT, m_warningLabel);
  DDX_Control(dx, IDC_WINSEL_HINT, m_keysLabel);
}

BOOL CWaitForSambaPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();

  m_warningLabel.SetFaceName(kArial);
  m_warningLabel.SetCharHeight(kWarningHeight);
  m_warningLabel.SetWeight(kBold);
  m_warningLabel.SetForeColor(kRed);
  m_warningLabel.SetText(LoadResString(IDS_WARNING));

  m_safetyLabel.SetFaceName(kArial);
  m_safetyLabel.SetCharHeight(kTextHeight);
  m_safetyLabel.SetText(LoadResString(IDS_SAFETY_NOTICE));

  m_menuLabel.SetFaceName(kArial);
  m_menuLabel.SetCharHeight(kTextHeight);
  m_menuLabel.SetWeight(kBold);
  m_menuLabel.SetText(LoadResString(IDS_BOOT_INSTRUCTIONS));

  m_keysLabel.SetFaceName(kArial);
  m_keysLabel.SetCharHeight(kTextHeight);
  m_keysLabel.SetWeight(kBold);
  m_keysLabel.SetText(kKeysText);
  return TRUE;
}

BOOL CWaitForSambaPage::OnSetActive() {
  // Neither Back nor Next: the page moves on by itself.
  ::PostMessageW(SheetWindow(), PSM_SETWIZBUTTONS, 0, 0);
  SetTimer(kPollTimer, kPollMs);
  CPropertyPage::OnSetActive();
  return TRUE;
}

BOOL CWaitForSambaPage::OnKillActive() {
  KillTimer(kPollTimer);
  return CPropertyPage::OnKillActive();
}

LRESULT CWaitForSambaPage::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER && wp == kPollTimer) {
    OnPollTimer();
    return 0;
  }
  return CPropertyPage::WindowProc(msg, wp, lp);
}

void CWaitForSambaPage::OnPollTimer() {
  if (!FindSambaDevice()) return;
  // Stopped before Next: the press deactivates the page, and no second poll may follow.
  KillTimer(kPollTimer);
  ::SendMessageW(SheetWindow(), PSM_PRESSBUTTON, PSBTN_NEXT, 0);
}

BOOL CWaitForSambaPage::FindSambaDevice() {
  std::array<std::array<char, castorel::kScanNameBytes>, castorel::kScanSlots> buffers{};
  std::array<char*, castorel::kScanSlots> table{};
  try {
    // A fresh object per poll: none survives it, so a library that goes away is noticed.
    std::unique_ptr<castorel::ComBootLibrary> library = castorel::ComBootLibrary::Create();
    for (size_t i = 0; i < table.size(); ++i) table[i] = buffers[i].data();
    if (library->IsEmpty()) throw castorel::ComError(castorel::kEPointer);
    const castorel::HResult hr = library->Scan(table.data());
    if (castorel::Failed(hr)) throw castorel::ComError(hr);
  } catch (const castorel::ComError& error) {
    // Stopped first, so that no further poll and no second box can follow this one.
    KillTimer(kPollTimer);
    AppMessageBox(LibraryErrorText(error.Hr()), MB_OK | MB_ICONERROR);
    if (CPropertySheet* sheet = Sheet()) sheet->EndDialog(IDCANCEL);
    return FALSE;
  }

  std::optional<std::wstring> found =
      castorel::FirstUsbMonitorName(table.data(), castorel::kScanSlots, &FromThreadAnsi);
  if (!found) return FALSE;
  m_foundDevice = std::move(*found);
  // Sent, not posted: the view copies the text while it is valid.
  ::SendMessageW(MainViewWindow(), castorel::SET_DEVICE_NAME, reinterpret_cast<WPARAM>(m_foundDevice.c_str()), 0);
  return TRUE;
}
