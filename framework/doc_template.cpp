#include "framework/doc_template.h"

#include "framework/document.h"
#include "framework/frame_wnd.h"
#include "framework/resource_string.h"
#include "framework/standard_ids.h"
#include "framework/view.h"
#include "framework/win_app.h"

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view)
    : m_resourceId(resourceId),
      m_newDocument(std::move(document)),
      m_newFrame(std::move(frame)),
      m_newView(std::move(view)) {}

CSingleDocTemplate::~CSingleDocTemplate() {
  // Windows first: the view and frame objects may still be attached to live windows.
  if (m_frame && m_frame->m_hWnd) m_frame->DestroyWindow();
  m_frame.reset();
  m_document.reset();
}

std::wstring CSingleDocTemplate::GetDocString(DocStringIndex index) const {
  return NthField(LoadResString(m_resourceId), index);
}

CDocument* CSingleDocTemplate::OpenNewDocument() {
  CWinApp* app = CWinApp::Current();
  if (m_document) {
    if (!m_document->SaveModified()) return nullptr;
    m_document->SetTitle(GetDocString(fileNewName));
    if (!m_document->OnNewDocument()) return nullptr;  // the document has reported why
    if (m_frame) m_frame->InitialUpdateFrame();
    return m_document.get();
  }

  m_document = m_newDocument();
  m_frame = m_newFrame();
  CCreateContext context;
  context.document = m_document.get();
  context.view = m_newView();
  if (!m_frame->LoadFrame(m_resourceId, GetDocString(windowTitle), context)) {
    app->MessageBox(LoadResString(kFailedToCreateDocString, L"Failed to create empty document."), MB_OK | MB_ICONSTOP);
    m_frame.reset();
    m_document.reset();
    return nullptr;
  }
  m_document->SetTitle(GetDocString(fileNewName));
  if (!m_document->OnNewDocument()) {
    m_frame->DestroyWindow();
    m_frame.reset();
    m_document.reset();
    return nullptr;
  }
  if (!app->MainWnd()) app->SetMainWnd(m_frame.get());
  m_frame->InitialUpdateFrame();
  return m_document.get();
}
