#pragma once
// CDocument: the data of a document/view application, shown by its views.

#include <windows.h>

#include <string>
#include <vector>

#include "framework/command_target.h"

class CView;

class CDocument : public CCmdTarget {
 public:
  CDocument() = default;
  ~CDocument() override = default;
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

  // The new-document step: empties the document (DeleteContents) and clears the
  // modified flag. Derived documents run it first and then build their content.
  virtual BOOL OnNewDocument();
  // Empties the document before it is reused.
  virtual void DeleteContents() {}
  // Asked before the document is closed or reused: TRUE to go on. An unmodified document
  // always agrees; a modified one asks whether to discard its changes.
  virtual BOOL SaveModified();

  const std::wstring& GetTitle() const { return m_title; }
  // Sets the title and refreshes the captions of the frames showing the document.
  virtual void SetTitle(const std::wstring& title);
  BOOL IsModified() const { return m_modified; }
  void SetModifiedFlag(BOOL modified = TRUE) { m_modified = modified != FALSE; }

  void AddView(CView* view);
  void RemoveView(CView* view);

 private:
  std::wstring m_title;
  bool m_modified = false;
  std::vector<CView*> m_views;
};
