#pragma once
// CWinApp: the one application object. It runs start-up (InitInstance), the message loop
// with accelerators and dialog keyboard handling, command routing's last stop, the
// per-user settings key, the recent-file list and the application's message boxes.
//
// How the pieces find each other (==> owns, --> finds):
//
//   CWinApp ==> CSingleDocTemplate ==> CDocument
//                                  ==> CFrameWnd ==> CView
//
//   CWinApp::Current()            --> the one application object
//   CWinApp::MainWnd()            --> the main frame: the template's first frame
//   CFrameWnd::GetActiveView()    --> its view
//   CView::GetDocument()          --> the document; GetParentFrame() --> its frame
//   CDocument's views (AddView)   --> every view showing it, for title changes
//
// The template makes the document, then the frame, which creates its view from a
// CCreateContext naming the document. A window that needs "the main view" looks it up through
// the main frame each time, so nothing holds a view that has gone.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class CFrameWnd;
class CSingleDocTemplate;

// The framework's reading of the command line.
class CCommandLineInfo {
 public:
  enum class ShellCommand { FileNew, FileNothing };
  // No argument: a new document. The registration switches (/Register, /RegServer,
  // /Unregister, /UnregServer) end start-up at once, since nothing is registered. Any other
  // argument is kept in m_arguments and the command is a new document.
  void ParseArguments(const std::vector<std::wstring>& arguments);

  ShellCommand m_shellCommand = ShellCommand::FileNew;
  std::vector<std::wstring> m_arguments;
};

class CWinApp {
 public:
  // Built during static initialisation; there is exactly one.
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  static CWinApp* Current();

  // The program's entry: start-up, message loop, exit. Returns the process exit code.
  int WinMain(HINSTANCE instance, int showCommand);

  // Start-up. The base loads the title (string 57344) and answers TRUE.
  virtual BOOL InitInstance();
  // Runs the message loop until WM_QUIT; returns its exit code.
  virtual int Run();
  // Exit: writes the recent-file list and returns the loop's exit code.
  virtual int ExitInstance();
  // Last stop of command routing: New, Exit. Returns TRUE when handled.
  virtual BOOL OnCmdMsg(UINT id);

  const std::wstring& AppTitle() const { return m_appTitle; }
  // The module whose resources the framework loads (the program's own by default).
  HINSTANCE Instance() const { return m_instance ? m_instance : ::GetModuleHandleW(nullptr); }
  CFrameWnd* MainWnd() const { return m_mainWnd; }
  HWND MainHwnd() const;
  void SetMainWnd(CFrameWnd* frame) { m_mainWnd = frame; }

  // OleInitialize for this thread, undone at exit. FALSE when it failed.
  BOOL InitOle();

  // Settings live under HKCU\Software\<company>\<application title>.
  void SetRegistryKey(const std::wstring& company);
  std::wstring SettingsKeyPath() const;
  void LoadStdProfileSettings(unsigned maxRecentFiles = 4);

  void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
  CSingleDocTemplate* DocTemplate() const { return m_docTemplate.get(); }

  void ParseCommandLine(CCommandLineInfo& info) const;
  BOOL ProcessShellCommand(const CCommandLineInfo& info);
  // The standard New command: the first document, or the existing one initialised again.
  void OnFileNew();

  // A message box captioned with the application's title, owned by the active window.
  int MessageBox(const std::wstring& text, UINT type = MB_OK) const;

 protected:
  std::wstring m_appTitle;

 private:
  void WriteRecentFiles() const;

  HINSTANCE m_instance = nullptr;
  CFrameWnd* m_mainWnd = nullptr;
  std::wstring m_registryCompany;
  unsigned m_maxRecentFiles = 0;
  std::vector<std::wstring> m_recentFiles;
  std::unique_ptr<CSingleDocTemplate> m_docTemplate;
  bool m_oleInitialised = false;
  int m_exitCode = 0;
};

// The application's message box (owner: the thread's active window, caption: the title).
int AppMessageBox(const std::wstring& text, UINT type = MB_OK);
int AppMessageBox(UINT stringId, UINT type = MB_OK);
