#pragma once
// Data exchange between a window's members and the controls of its dialog template.
// Each DDX routine works in both directions, chosen by CDataExchange::m_saveAndValidate.

#include <windows.h>

#include <string>

class CWnd;

class CDataExchange {
 public:
  // Thrown by a DDX routine that cannot exchange a value; UpdateData then answers FALSE.
  struct Failed {};

  CDataExchange(CWnd& window, bool saveAndValidate) : m_window(window), m_saveAndValidate(saveAndValidate) {}
  HWND Control(int id) const;  // throws Failed for a missing control

  CWnd& m_window;
  const bool m_saveAndValidate;
};

// Subclasses control id with `control` the first time (both directions).
void DDX_Control(CDataExchange& dx, int id, CWnd& control);
// Index of the checked radio button in the group starting at firstId; -1 when none.
void DDX_Radio(CDataExchange& dx, int firstId, int& index);
// Selected index of a combo box; -1 when none.
void DDX_CBIndex(CDataExchange& dx, int id, int& index);
void DDX_Text(CDataExchange& dx, int id, std::wstring& text);
