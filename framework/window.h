#pragma once
// CWnd: a non-owning wrapper of one window handle, the base of every framework window.
// Messages reach the object through one of the window procedures of the framework (a
// registered class, a dialog, a property page or a subclassed control); each of them
// stores `this` on the window and stops every exception at the OS boundary.

#include <windows.h>

#include <string>

class CDataExchange;

// Control-colour requests are reflected to a framework control before its parent answers.
// The control sees kReflectBase + WM_CTLCOLORxxx with wParam the drawing context and lParam
// its own window; a nonzero answer is the brush the parent returns.
constexpr UINT kReflectBase = WM_USER + 0x1C00;
constexpr UINT kReflectedCtlColorFirst = kReflectBase + WM_CTLCOLORMSGBOX;
constexpr UINT kReflectedCtlColorLast = kReflectBase + WM_CTLCOLORSTATIC;
// CTLCOLOR_MSGBOX .. CTLCOLOR_STATIC from a (reflected) control-colour message.
constexpr UINT CtlColorTypeOf(UINT message) {
  return message >= kReflectBase ? message - kReflectedCtlColorFirst : message - WM_CTLCOLORMSGBOX;
}

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // The framework object attached to hwnd, or null for a foreign window.
  static CWnd* FromHandle(HWND hwnd);

  // Routes an existing window's messages through this object until it is destroyed.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(int id, HWND parent);
  HWND UnsubclassWindow();

  BOOL DestroyWindow();

  // Thin forwards.
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  void SetText(const std::wstring& text) { ::SetWindowTextW(m_hWnd, text.c_str()); }
  std::wstring GetText() const;
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  BOOL RedrawWindow(UINT flags) { return ::RedrawWindow(m_hWnd, nullptr, nullptr, flags); }
  RECT GetClientRect() const;
  RECT GetWindowRect() const;
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) { return ::SetTimer(m_hWnd, id, elapseMs, nullptr); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::SendMessageW(m_hWnd, msg, wp, lp); }
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::PostMessageW(m_hWnd, msg, wp, lp); }

  // Data exchange between members and controls: save FALSE fills the controls, TRUE
  // reads them back. Returns FALSE when a DDX routine refused a value.
  BOOL UpdateData(BOOL save = TRUE);

  // Called by the message loop for messages aimed at this window or its children.
  virtual BOOL PreTranslateMessage(MSG* msg);

  HWND m_hWnd = nullptr;

 protected:
  // The message map: derived classes handle what they need and pass the rest on.
  virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
  // Default processing of the message being handled.
  virtual LRESULT Default(UINT msg, WPARAM wp, LPARAM lp);

  // Typed hooks called by CWnd::WindowProc.
  virtual BOOL OnCommand(UINT id, UINT notifyCode, HWND control);
  // Answer to a control-colour request that no framework child took over.
  virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT ctlColorType);
  virtual void DoDataExchange(CDataExchange& dx);
  // Last message of the window; the handle is already cleared.
  virtual void PostNcDestroy() {}

  // Attaches this object to hwnd for FromHandle; called by the window procedures.
  void Attach(HWND hwnd);
  void Detach();

  // Runs WindowProc behind the message boundary: an escaping exception is shown once,
  // `failed` is set and the message ends with 0.
  LRESULT GuardedWindowProc(UINT msg, WPARAM wp, LPARAM lp, bool& failed);

  // Window procedure of dialog-template windows (dialogs, form views): WM_INITDIALOG's
  // lParam is the object. Property pages enter through DispatchDialogMessage.
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static INT_PTR DispatchDialogMessage(CWnd* self, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR refData);
  bool m_subclassed = false;
  // Set while a dialog-template window handles a message: Default() then only notes that
  // the dialog manager should do its own processing.
  bool* m_dialogDefaulted = nullptr;
};
