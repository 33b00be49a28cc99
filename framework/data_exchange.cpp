#include "framework/data_exchange.h"

#include "framework/window.h"

HWND CDataExchange::Control(int id) const {
  HWND control = m_window.GetDlgItem(id);
  if (!control) throw Failed{};
  return control;
}

void DDX_Control(CDataExchange& dx, int id, CWnd& control) {
  // An object that is already bound is left alone, so the same exchange can run repeatedly without
  // subclassing twice.
  if (control.m_hWnd) return;
  if (!control.SubclassWindow(dx.Control(id))) throw CDataExchange::Failed{};
}

namespace {
bool IsRadioButton(HWND control) { return (::SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0; }
}  // namespace

void DDX_Radio(CDataExchange& dx, int firstId, int& index) {
  HWND control = dx.Control(firstId);
  // Stays -1 if no button of the group is checked.
  if (dx.m_saveAndValidate) index = -1;
  // The group runs from the first button up to the next control with WS_GROUP.
  int position = 0;
  // The test comes last because the first button normally carries WS_GROUP itself and would end
  // the loop at once.
  do {
    if (IsRadioButton(control)) {
      if (dx.m_saveAndValidate) {
        if (::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) index = position;
      } else {
        ::SendMessageW(control, BM_SETCHECK, position == index ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      // Only radio buttons count, so a label between two of them does not shift the index.
      ++position;
    }
    control = ::GetWindow(control, GW_HWNDNEXT);
  } while (control && !(::GetWindowLongW(control, GWL_STYLE) & WS_GROUP));
}

void DDX_CBIndex(CDataExchange& dx, int id, int& index) {
  HWND combo = dx.Control(id);
  if (dx.m_saveAndValidate) {
    // Gives -1 (CB_ERR) when nothing is selected; writing -1 back clears the selection.
    index = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
  } else {
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

void DDX_Text(CDataExchange& dx, int id, std::wstring& text) {
  HWND control = dx.Control(id);
  if (dx.m_saveAndValidate) {
    const int length = ::GetWindowTextLengthW(control);
    // One extra character leaves room for the terminator, which the resize below cuts off again.
    std::wstring value(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(control, value.data(), length + 1);
    value.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    text = std::move(value);
  } else {
    ::SetWindowTextW(control, text.c_str());
  }
}
