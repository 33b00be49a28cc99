#pragma once
// CStatic: a static control of a dialog template, taken over by subclassing (DDX_Control
// or SubclassDlgItem). Derived controls handle their messages in WindowProc and pass the
// rest to Default, which is the static control's own processing. When the parent is a
// framework window, its WM_CTLCOLORSTATIC reaches the control first as
// kReflectBase + WM_CTLCOLORSTATIC (wParam HDC, lParam the control); a nonzero answer is
// the brush the parent returns, zero lets the parent answer.

#include "framework/window.h"

class CStatic : public CWnd {
 public:
  CStatic() = default;

  HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP, 0)); }
};
