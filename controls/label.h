#pragma once
// CLabel: a static text in its own font, text colour and background brush. It draws nothing
// itself; it answers the control-colour request that the static control sends before painting.

#include <windows.h>

#include <string>

#include "framework/gdi.h"
#include "framework/static.h"

class CLabel : public CStatic {
 public:
  // The shell call a click makes; replaceable so tests can watch it without opening anything.
  using ShellOpenFunction = HINSTANCE(WINAPI*)(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                               LPCWSTR directory, INT showCommand);
  static ShellOpenFunction SetShellOpenFunction(ShellOpenFunction function);

  CLabel();
  ~CLabel() override;

  // Each setter remakes the font (where it changes the description) and redraws at once.
  // Face names longer than the description holds (31 characters) are cut to fit.
  void SetFaceName(const std::wstring& faceName);
  void SetCharHeight(LONG height);
  void SetWeight(LONG weight);
  void SetForeColor(COLORREF color);

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

  COLORREF m_textColor;
  CBrush m_backBrush;
  CBrush m_flashBrush;
  LOGFONTW m_logFont{};
  CFont m_labelFont;
  std::wstring m_flashText;
  BOOL m_flashPhase = FALSE;
  int m_flashMode = 0;  // 0 none, 1 text flash, 2 background flash
  HCURSOR m_cursor = nullptr;

 private:
  HBRUSH OnCtlColor(HDC dc, UINT ctlColorType);
  void OnTimer();
  void OnLButtonDown();
  BOOL OnSetCursor();
  void RemakeFont();
  void Redraw();
};
