#pragma once
// CStatusBar: the frame's bottom bar with a message pane and key indicator panes.

#include <string>
#include <vector>

#include "framework/control_bar.h"

class CStatusBar : public CControlBar {
 public:
  // Creates the status bar control as a visible child of `parent` with the given ID.
  BOOL Create(HWND parent, int id);
  // One pane per ID: ID 0 is the stretching message pane; an indicator ID names a string
  // (its text) and shows it while the key is on (CAP, NUM, SCRL).
  BOOL SetIndicators(const std::vector<UINT>& ids);
  void SetPaneText(int index, const std::wstring& text);
  std::wstring GetPaneText(int index) const;

  int PlaceAtBottom(const RECT& client) override;
  void OnIdleUpdate() override;
  void SetMessageText(const std::wstring& text) override { SetPaneText(0, text); }

 private:
  void SetPartWidths();

  std::vector<UINT> m_ids;
  std::vector<std::wstring> m_indicatorTexts;
  std::vector<int> m_widths;
};
