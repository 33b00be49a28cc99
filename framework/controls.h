#pragma once
// Thin wrappers of the standard controls that forms and pages bind by data exchange.

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "framework/window.h"

class CButton : public CWnd {};

class CEdit : public CWnd {};

class CComboBox : public CWnd {
 public:
  // Index of the new entry, or CB_ERR / CB_ERRSPACE.
  int AddString(const std::wstring& text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
  }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
};

class CProgressCtrl : public CWnd {
 public:
  void SetRange(int lower, int upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
  int SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position))); }
};
