#pragma once
// CFrameWnd: the main window of a single-document template: menu, icon, accelerators and
// caption from one resource number, the view in the client area, bars at the edges.
// Commands are routed frame -> view -> document -> application.

#include <memory>
#include <string>

#include "framework/window.h"

class CView;
class CDocument;
class CControlBar;

// What the template hands to the frame when it creates it.
struct CCreateContext {
  CDocument* document = nullptr;
  std::unique_ptr<CView> view;
};

class CFrameWnd : public CWnd {
 public:
  CFrameWnd() = default;
  ~CFrameWnd() override;

  // Creates the window from resource `resourceId` (menu, icon, accelerators) with the
  // given base title; the view comes from the context. FALSE when anything failed.
  BOOL LoadFrame(UINT resourceId, const std::wstring& title, CCreateContext& context);

  CView* GetActiveView() const { return m_view.get(); }
  CDocument* GetActiveDocument() const;
  HACCEL Accelerators() const { return m_accelerators; }

  // Caption: the document's title, " - ", the frame's base title.
  virtual void OnUpdateFrameTitle();
  // Places the bars and gives the rest of the client area to the view.
  virtual void RecalcLayout();
  // Runs the view's initial update (after each new document).
  void InitialUpdateFrame();

  // Called by the message loop when the queue has run empty.
  void OnIdleUpdate();
  // A bar at the bottom of the client area; the frame keeps it placed.
  void SetBottomBar(CControlBar* bar) { m_bottomBar = bar; }

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // Window creation; the base creates the view. Answers 0, or -1 to refuse creation.
  virtual int OnCreate(CREATESTRUCTW& create);
  // Window-class and style preparation before the window is created.
  virtual BOOL PreCreateWindow(CREATESTRUCTW& create);
  BOOL OnCommand(UINT id, UINT notifyCode, HWND control) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void PostNcDestroy() override;

 private:
  static LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void ShowMenuPrompt(UINT id, UINT flags, HMENU menu);

  std::wstring m_baseTitle;
  std::unique_ptr<CView> m_view;
  CCreateContext* m_createContext = nullptr;
  CControlBar* m_bottomBar = nullptr;
  HMENU m_menu = nullptr;
  HICON m_icon = nullptr;
  HACCEL m_accelerators = nullptr;
};

// Window class of frames made by the framework.
constexpr wchar_t kFrameWindowClass[] = L"FrameworkFrameWindow";
