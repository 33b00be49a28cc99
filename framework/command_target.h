#pragma once
// Something a command can be routed to that is not a window (the document).

#include <windows.h>

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  // TRUE when the command was handled here.
  virtual BOOL OnCmdMsg(UINT) { return FALSE; }
};
