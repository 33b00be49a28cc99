/*
 * Keeps the title, the modified flag and the links to the views, which it points at without
 * owning. AddView and RemoveView change both ends of a link together, and SetTitle follows the
 * links to refresh the captions.
 */
#include "framework/document.h"

#include <algorithm>

#include "framework/frame_wnd.h"
#include "framework/view.h"
#include "framework/win_app.h"

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  // There is no file to save to: the choice is to lose the changes or to stay.
  const std::wstring question = L"Discard the changes to " + m_title + L"?";
  return AppMessageBox(question, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void CDocument::SetTitle(const std::wstring& title) {
  m_title = title;
  for (CView* view : m_views) {
    if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle();
  }
}

void CDocument::AddView(CView* view) {
  // Adding a view twice keeps one entry, so SetTitle refreshes its frame once for it.
  if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
  view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
  m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
  view->m_pDocument = nullptr;
}
