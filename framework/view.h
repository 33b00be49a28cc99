#pragma once
// CView shows a document inside a frame; CFormView is a view made of a child dialog
// template whose controls are bound by data exchange.

#include "framework/window.h"

class CDocument;
class CFrameWnd;

class CView : public CWnd {
 public:
  CView() = default;
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  CFrameWnd* GetParentFrame() const { return m_frame; }

  // Creates the view's window as a child of the frame, with the frame's first-pane ID.
  virtual BOOL Create(CFrameWnd& frame) = 0;
  // Each time the framework starts the view on its document.
  virtual void OnInitialUpdate() {}
  // Routed commands (menus, accelerators) that reach the view.
  virtual BOOL OnCmdMsg(UINT id) { return OnCommand(id, 0, nullptr); }

  CDocument* m_pDocument = nullptr;

 protected:
  CFrameWnd* m_frame = nullptr;
};

class CFormView : public CView {
 public:
  explicit CFormView(UINT templateId) : m_templateId(templateId) {}

  BOOL Create(CFrameWnd& frame) override;
  // Binds the controls (data exchange into the controls).
  void OnInitialUpdate() override;
  // Tab and mnemonic keys of the form.
  BOOL PreTranslateMessage(MSG* msg) override;

  // The size of the form as its template defines it, in pixels.
  SIZE FormSize() const { return m_formSize; }
  // Shrinks the parent frame so that the form fits, never enlarging it.
  void ResizeParentToFit();

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  UINT m_templateId;
  SIZE m_formSize{};
};
