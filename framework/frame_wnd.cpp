/*
 * Creates the frame window, ties it to its C++ object and passes commands, focus and space on to
 * the view. LoadFrame calls CreateWindowExW, which re-enters FrameProc: WM_NCCREATE attaches the
 * object, then WM_CREATE reaches OnCreate, which takes the view out of the context before
 * LoadFrame returns. Closing asks the document first, then destroys the window, and losing the
 * main window posts the quit message.
 */
#include "framework/frame_wnd.h"

#include "framework/control_bar.h"
#include "framework/document.h"
#include "framework/resource_string.h"
#include "framework/standard_ids.h"
#include "framework/view.h"
#include "framework/win_app.h"

CFrameWnd::~CFrameWnd() {
  if (m_hWnd) ::DestroyWindow(m_hWnd);
  // A creation that failed after the window took the menu has already destroyed it, while m_menu
  // still holds the handle; IsMenu sorts out that case.
  if (m_menu && !::IsMenu(m_menu)) m_menu = nullptr;
  if (m_menu) ::DestroyMenu(m_menu);  // only when it never became the window's menu
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW&) { return TRUE; }

BOOL CFrameWnd::LoadFrame(UINT resourceId, const std::wstring& title, CCreateContext& context) {
  HINSTANCE instance = CWinApp::Current()->Instance();
  m_baseTitle = title;
  m_icon = ::LoadIconW(instance, MAKEINTRESOURCEW(resourceId));
  m_accelerators = ::LoadAcceleratorsW(instance, MAKEINTRESOURCEW(resourceId));
  m_menu = ::LoadMenuW(instance, MAKEINTRESOURCEW(resourceId));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!::GetClassInfoExW(instance, kFrameWindowClass, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &CFrameWnd::FrameProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kFrameWindowClass;
    if (!::RegisterClassExW(&wc)) return FALSE;
  }

  CREATESTRUCTW create{};
  create.hInstance = instance;
  create.hMenu = m_menu;
  create.lpszName = title.c_str();
  create.lpszClass = kFrameWindowClass;
  create.style = WS_OVERLAPPEDWINDOW;
  create.dwExStyle = WS_EX_CLIENTEDGE;
  create.x = create.y = create.cx = create.cy = CW_USEDEFAULT;
  // An override may change style, size, class or menu here; changes to hInstance and
  // lpCreateParams have no effect, because the call below passes its own.
  if (!PreCreateWindow(create)) return FALSE;

  // Set only for the duration of CreateWindowExW: OnCreate reads it from inside that call, and the
  // context belongs to the caller.
  m_createContext = &context;
  HWND hwnd = ::CreateWindowExW(create.dwExStyle, create.lpszClass, create.lpszName, create.style, create.x, create.y,
                                create.cx, create.cy, create.hwndParent, create.hMenu, instance, this);
  m_createContext = nullptr;
  if (!hwnd) return FALSE;
  m_menu = nullptr;  // the window owns its menu now
  if (m_icon) {
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
  }
  RecalcLayout();
  return TRUE;
}

CDocument* CFrameWnd::GetActiveDocument() const { return m_view ? m_view->GetDocument() : nullptr; }

void CFrameWnd::OnUpdateFrameTitle() {
  const CDocument* document = GetActiveDocument();
  // The reference keeps a temporary copy alive. Without a document it is empty, and the caption is
  // then the base title with no dash.
  const std::wstring& docTitle = document ? document->GetTitle() : std::wstring();
  SetText(docTitle.empty() ? m_baseTitle : docTitle + L" - " + m_baseTitle);
}

void CFrameWnd::RecalcLayout() {
  if (!m_hWnd) return;
  RECT client = GetClientRect();
  // What PlaceAtBottom returns is taken off the bottom: a client bottom of 600 and a bar of 20
  // leave the view 580. A bar taller than the client gives the view height 0, not a negative one.
  if (m_bottomBar && m_bottomBar->m_hWnd) client.bottom -= m_bottomBar->PlaceAtBottom(client);
  if (m_view && m_view->m_hWnd) {
    ::MoveWindow(m_view->m_hWnd, client.left, client.top, client.right - client.left,
                 client.bottom > client.top ? client.bottom - client.top : 0, TRUE);
  }
}

void CFrameWnd::InitialUpdateFrame() {
  if (m_view) m_view->OnInitialUpdate();
  OnUpdateFrameTitle();
}

void CFrameWnd::OnIdleUpdate() {
  if (m_bottomBar && m_bottomBar->m_hWnd) m_bottomBar->OnIdleUpdate();
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  return m_accelerators && ::TranslateAcceleratorW(m_hWnd, m_accelerators, msg);
}

int CFrameWnd::OnCreate(CREATESTRUCTW&) {
  // Returning -1 makes CreateWindowExW fail, and with it LoadFrame.
  if (!m_createContext || !m_createContext->view) return -1;
  m_view = std::move(m_createContext->view);
  if (m_createContext->document) m_createContext->document->AddView(m_view.get());
  if (!m_view->Create(*this)) return -1;
  return 0;
}

BOOL CFrameWnd::OnCommand(UINT id, UINT notifyCode, HWND control) {
  if (control) return FALSE;  // control notifications of the frame's own children
  (void)notifyCode;
  // The first of view, document and application to answer TRUE ends the search.
  if (m_view && m_view->OnCmdMsg(id)) return TRUE;
  if (CDocument* document = GetActiveDocument(); document && document->OnCmdMsg(id)) return TRUE;
  return CWinApp::Current()->OnCmdMsg(id);
}

void CFrameWnd::ShowMenuPrompt(UINT id, UINT flags, HMENU menu) {
  CControlBar* bar = m_bottomBar;
  if (!bar || !bar->m_hWnd) return;
  std::wstring text;
  if (flags == 0xFFFF && menu == nullptr) {
    text = LoadResString(kIdleMessageString);  // the menu closed
  } else if (!(flags & (MF_POPUP | MF_SEPARATOR))) {
    // Popups and separators have no command ID to look up, so the text stays empty and clears the
    // prompt.
    text = FirstLine(LoadResString(id));
  }
  bar->SetMessageText(text);
}

LRESULT CFrameWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: return OnCreate(*reinterpret_cast<CREATESTRUCTW*>(lp));
    case WM_SIZE: RecalcLayout(); return 0;
    case WM_SETFOCUS:
      if (m_view && m_view->m_hWnd) ::SetFocus(m_view->m_hWnd);
      return 0;
    case WM_MENUSELECT: ShowMenuPrompt(LOWORD(wp), HIWORD(wp), reinterpret_cast<HMENU>(lp)); return 0;
    case WM_CLOSE: {
      CDocument* document = GetActiveDocument();
      if (document && !document->SaveModified()) return 0;
      DestroyWindow();
      return 0;
    }
    default: break;
  }
  return CWnd::WindowProc(msg, wp, lp);
}

void CFrameWnd::PostNcDestroy() {
  CWinApp* app = CWinApp::Current();
  if (app && app->MainWnd() == this) {
    app->SetMainWnd(nullptr);
    ::PostQuitMessage(0);
  }
}

LRESULT CALLBACK CFrameWnd::FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = static_cast<CFrameWnd*>(FromHandle(hwnd));
  // WM_NCCREATE carries the `this` given to CreateWindowExW. Messages that arrive before it, such
  // as WM_GETMINMAXINFO, find no object and get default handling.
  if (msg == WM_NCCREATE) {
    self = static_cast<CFrameWnd*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->Attach(hwnd);
  }
  if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
  // The window's last message: default handling runs while the object is still attached, and
  // PostNcDestroy only once it is detached.
  if (msg == WM_NCDESTROY) {
    const LRESULT result = ::DefWindowProcW(hwnd, msg, wp, lp);
    self->Detach();
    self->PostNcDestroy();
    return result;
  }
  bool failed = false;
  const LRESULT result = self->GuardedWindowProc(msg, wp, lp, failed);
  if (!failed) return result;
  // The handler's work ended with the error; keep the window in a sane state.
  if (msg == WM_CREATE) return -1;
  // Without this the area stays invalid and Windows would send WM_PAINT again and again.
  if (msg == WM_PAINT) ::ValidateRect(hwnd, nullptr);
  return 0;
}
