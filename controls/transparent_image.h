#pragma once
// CTransparentImage: a static picture control that paints the bitmap it already holds
// stretched to its whole client area, with magenta pixels left transparent.

#include <windows.h>

#include "framework/static.h"

class CTransparentImage : public CStatic {
 public:
  CTransparentImage() = default;
  ~CTransparentImage() override;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  LRESULT OnPaint(WPARAM wp, LPARAM lp);
};
