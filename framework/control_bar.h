#pragma once
// A bar docked at an edge of a frame.

#include <string>

#include "framework/window.h"

class CControlBar : public CWnd {
 public:
  // Height the bar takes at its edge, once placed across `width` pixels.
  virtual int PlaceAtBottom(const RECT& client) = 0;
  // Refreshes what the bar shows while the program is idle.
  virtual void OnIdleUpdate() {}
  // Shows a prompt or the idle text, for bars that have a message pane.
  virtual void SetMessageText(const std::wstring&) {}
};
