#pragma once
// CSingleDocTemplate: ties one document class, one frame class and one view class to a
// resource number (menu, icon, accelerators and the description string "window
// title\ndocument name\nnew-file name\nfilter\nextension\ntype id\ntype name").
// There is at most one document; a second New initialises it again in place.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class CDocument;
class CFrameWnd;
class CView;

class CSingleDocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
  using FrameFactory = std::function<std::unique_ptr<CFrameWnd>()>;
  using ViewFactory = std::function<std::unique_ptr<CView>()>;

  enum DocStringIndex { windowTitle = 0, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };

  CSingleDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view);
  ~CSingleDocTemplate();
  CSingleDocTemplate(const CSingleDocTemplate&) = delete;
  CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

  std::wstring GetDocString(DocStringIndex index) const;

  // The first call creates the document, the frame (with its view), runs the document's
  // new-document step, makes the frame the main window if there is none, and runs the
  // view's initial update. Later calls ask the document to agree, run the step again on it
  // and update the view again. Null when it failed; a first failure destroys the frame.
  CDocument* OpenNewDocument();

  CDocument* Document() const { return m_document.get(); }
  CFrameWnd* Frame() const { return m_frame.get(); }

 private:
  UINT m_resourceId;
  DocumentFactory m_newDocument;
  FrameFactory m_newFrame;
  ViewFactory m_newView;
  std::unique_ptr<CDocument> m_document;
  std::unique_ptr<CFrameWnd> m_frame;
};
