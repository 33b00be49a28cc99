/*
 * Takes the program from start-up to exit: WinMain calls InitInstance, then Run's message loop,
 * then releases the document template before ExitInstance writes the settings. Code outside the
 * class reaches the application object through g_app, which the constructor sets. The registry
 * path is built from the company and the title, so both must be in place before
 * LoadStdProfileSettings, and WriteRecentFiles builds the same path again at exit.
 */
#include "framework/win_app.h"

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <cwctype>

#include "framework/doc_template.h"
#include "framework/frame_wnd.h"
#include "common/registry_key_win32.h"
#include "framework/resource_string.h"
#include "framework/standard_ids.h"

namespace {
CWinApp* g_app = nullptr;
constexpr wchar_t kRecentFileSection[] = L"Recent File List";

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}
}  // namespace

// Resets both results first, so one object can be parsed into again. A registration switch wins
// wherever it stands: "/Register a.txt" gives FileNothing with a.txt still kept. An unknown switch
// is kept whole, with its prefix.
void CCommandLineInfo::ParseArguments(const std::vector<std::wstring>& arguments) {
  m_shellCommand = ShellCommand::FileNew;
  m_arguments.clear();
  for (const std::wstring& argument : arguments) {
    if (!argument.empty() && (argument[0] == L'/' || argument[0] == L'-')) {
      const std::wstring flag = Lower(argument.substr(1));
      if (flag == L"register" || flag == L"regserver" || flag == L"unregister" || flag == L"unregserver") {
        m_shellCommand = ShellCommand::FileNothing;
        continue;
      }
    }
    m_arguments.push_back(argument);
  }
}

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
  // An object that a later one has replaced must not clear the later one's pointer.
  if (g_app == this) g_app = nullptr;
}

CWinApp* CWinApp::Current() { return g_app; }

HWND CWinApp::MainHwnd() const { return m_mainWnd ? m_mainWnd->m_hWnd : nullptr; }

// The program shows its frame with a fixed command, so the one it was started with goes unused.
int CWinApp::WinMain(HINSTANCE instance, int /*showCommand*/) {
  m_instance = instance;
  int exitCode = 0;
  if (InitInstance()) {
    exitCode = Run();
  } else if (m_mainWnd && m_mainWnd->m_hWnd) {
    // Start-up can fail after the frame's window exists, and no message loop will run to close it.
    m_mainWnd->DestroyWindow();
  }
  m_docTemplate.reset();  // the document, the frame and the view go before the settings are written
  // Stored before the call because the base ExitInstance returns this member; an override may
  // answer with another code.
  m_exitCode = exitCode;
  exitCode = ExitInstance();
  if (m_oleInitialised) ::OleUninitialize();
  m_oleInitialised = false;
  return exitCode;
}

BOOL CWinApp::InitInstance() {
  // A title set before this call is kept.
  if (m_appTitle.empty()) m_appTitle = LoadResString(kAppTitleString);
  return TRUE;
}

namespace {
// Offers a message to the framework windows from its target up to its top-level window.
bool PreTranslateWalk(MSG* msg) {
  for (HWND hwnd = msg->hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
    if (CWnd* window = CWnd::FromHandle(hwnd); window && window->PreTranslateMessage(msg)) return true;
    // GetParent returns the owner for an owned popup, so without this stop a dialog's keys would
    // travel on into the frame behind it.
    if (!(::GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) break;
  }
  return false;
}
}  // namespace

int CWinApp::Run() {
  MSG msg{};
  bool idle = true;
  for (;;) {
    // PM_NOREMOVE leaves the message for GetMessageW below. Clearing the flag ends this loop after
    // one update, so an empty queue then blocks in GetMessageW instead of spinning.
    while (idle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      // Idle: refresh what the bars show, once per burst of messages.
      if (m_mainWnd) m_mainWnd->OnIdleUpdate();
      idle = false;
    }
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW gives 0 for WM_QUIT, whose wParam becomes the exit code, and -1 for an error,
    // which a plain truth test would take for a message.
    if (got == 0 || got == -1) break;
    // The frame's accelerators come first: a form's dialog keys would swallow them.
    HWND main = MainHwnd();
    // IsChild is false for owned top-level windows, so the frame's accelerators do not act while a
    // dialog has the focus.
    const bool forMain = main && (msg.hwnd == main || ::IsChild(main, msg.hwnd));
    if (!(forMain && m_mainWnd->PreTranslateMessage(&msg)) && !PreTranslateWalk(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    idle = true;
  }
  return static_cast<int>(msg.wParam);
}

int CWinApp::ExitInstance() {
  // With no company there is no settings path, and with a limit of 0 no list is kept, so neither
  // case touches the registry.
  if (m_maxRecentFiles > 0 && !m_registryCompany.empty()) WriteRecentFiles();
  return m_exitCode;
}

BOOL CWinApp::OnCmdMsg(UINT id) {
  switch (id) {
    case ID_FILE_NEW: OnFileNew(); return TRUE;
    case ID_APP_EXIT:
      // Posted rather than sent, so the current command finishes before the window starts to
      // close.
      if (HWND main = MainHwnd()) ::PostMessageW(main, WM_CLOSE, 0, 0);
      return TRUE;
    default: return FALSE;
  }
}

BOOL CWinApp::InitOle() {
  // Repeated calls do not initialise again, which keeps the single OleUninitialize in WinMain
  // balanced.
  if (m_oleInitialised) return TRUE;
  if (FAILED(::OleInitialize(nullptr))) return FALSE;
  m_oleInitialised = true;
  return TRUE;
}

void CWinApp::SetRegistryKey(const std::wstring& company) { m_registryCompany = company; }

std::wstring CWinApp::SettingsKeyPath() const {
  if (m_registryCompany.empty()) return {};
  return L"Software\\" + m_registryCompany + L"\\" + m_appTitle;
}

void CWinApp::LoadStdProfileSettings(unsigned maxRecentFiles) {
  // Recorded before the early returns, because WriteRecentFiles uses this limit even when no key
  // exists yet.
  m_maxRecentFiles = maxRecentFiles;
  m_recentFiles.clear();
  const std::wstring path = SettingsKeyPath();
  if (path.empty() || maxRecentFiles == 0) return;
  castorel::RegistryKey key;
  if (!key.Open(HKEY_CURRENT_USER, path + L"\\" + kRecentFileSection)) return;
  for (unsigned i = 1; i <= maxRecentFiles; ++i) {
    const std::optional<std::wstring> file = key.ReadString((L"File" + std::to_wstring(i)).c_str());
    // Gaps close up: with only File1 and File3 stored, the list holds two entries, which are
    // written back as File1 and File2.
    if (file && !file->empty()) m_recentFiles.push_back(*file);
  }
}

void CWinApp::WriteRecentFiles() const {
  castorel::RegistryKey key;
  if (!key.Create(HKEY_CURRENT_USER, SettingsKeyPath() + L"\\" + kRecentFileSection)) return;
  for (unsigned i = 1; i <= m_maxRecentFiles; ++i) {
    const std::wstring name = L"File" + std::to_wstring(i);
    // Value names count from 1 and the list from 0. With a limit of 4 and two files, File3 and
    // File4 are deleted so that old entries do not come back.
    if (i <= m_recentFiles.size())
      key.WriteString(name.c_str(), m_recentFiles[i - 1]);
    else
      key.DeleteValue(name.c_str());
  }
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate) {
  // Only one template is held; adding another destroys the previous one and what it owns.
  m_docTemplate = std::move(docTemplate);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const {
  std::vector<std::wstring> arguments;
  int count = 0;
  // The strings are copied out before the whole block is freed with one LocalFree. If the split
  // fails, the empty list parses as a plain new document.
  if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.emplace_back(argv[i]);
    ::LocalFree(argv);
  }
  info.ParseArguments(arguments);
}

BOOL CWinApp::ProcessShellCommand(const CCommandLineInfo& info) {
  switch (info.m_shellCommand) {
    // FALSE can mean a missing template or a failed document as well as a registration switch.
    case CCommandLineInfo::ShellCommand::FileNew: return m_docTemplate && m_docTemplate->OpenNewDocument() != nullptr;
    case CCommandLineInfo::ShellCommand::FileNothing: return FALSE;
  }
  return FALSE;
}

void CWinApp::OnFileNew() {
  if (m_docTemplate) m_docTemplate->OpenNewDocument();
}

int CWinApp::MessageBox(const std::wstring& text, UINT type) const {
  HWND owner = ::GetActiveWindow();
  // GetActiveWindow sees only this thread's windows and is null while another program is active.
  if (!owner) owner = MainHwnd();
  return ::MessageBoxW(owner, text.c_str(), m_appTitle.c_str(), type);
}

int AppMessageBox(const std::wstring& text, UINT type) {
  // The fallback below still shows the text when no application object exists.
  if (CWinApp* app = CWinApp::Current()) return app->MessageBox(text, type);
  return ::MessageBoxW(::GetActiveWindow(), text.c_str(), L"", type);
}

int AppMessageBox(UINT stringId, UINT type) { return AppMessageBox(LoadResString(stringId), type); }
