/*
 * Wraps the common-controls status bar as a message pane followed by key indicator panes.
 * SetIndicators fills three parallel vectors, indexed by pane, with IDs, texts and widths;
 * SetPartWidths turns the widths into pane edges, and OnIdleUpdate matches the panes to the
 * keyboard. Create must succeed before SetIndicators, which refuses to run without a window.
 */
#include "framework/status_bar.h"

#include <commctrl.h>

#include "framework/gdi.h"
#include "framework/resource_string.h"
#include "framework/standard_ids.h"
#include "framework/win_app.h"

namespace {
// Zero means the pane follows no key, so OnIdleUpdate leaves its text alone.
int IndicatorKey(UINT id) {
  switch (id) {
    case ID_INDICATOR_CAPS: return VK_CAPITAL;
    case ID_INDICATOR_NUM: return VK_NUMLOCK;
    case ID_INDICATOR_SCRL: return VK_SCROLL;
    default: return 0;
  }
}
}  // namespace

BOOL CStatusBar::Create(HWND parent, int id) {
  HWND hwnd =
      ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), CWinApp::Current()->Instance(), nullptr);
  if (!hwnd) return FALSE;
  return SubclassWindow(hwnd);
}

BOOL CStatusBar::SetIndicators(const std::vector<UINT>& ids) {
  if (!m_hWnd || ids.empty()) return FALSE;
  m_ids = ids;
  m_indicatorTexts.clear();
  m_widths.clear();
  CWindowDC dc(m_hWnd);
  // Texts are measured in the bar's own font; WM_GETFONT gives null when none was set.
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  CSelectObject selectFont(dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT));
  for (UINT id : ids) {
    std::wstring text = id == ID_SEPARATOR ? std::wstring() : LoadResString(id);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // -1 marks a pane with no fixed width, which the sum in SetPartWidths leaves out.
    m_widths.push_back(id == ID_SEPARATOR ? -1 : extent.cx + 12);
    m_indicatorTexts.push_back(std::move(text));
  }
  SetPartWidths();
  SetMessageText(LoadResString(kIdleMessageString));
  OnIdleUpdate();
  return TRUE;
}

void CStatusBar::SetPartWidths() {
  const RECT rc = GetClientRect();
  const int grip = ::GetSystemMetrics(SM_CXVSCROLL);
  // The message pane stretches; the indicators keep their widths at the right.
  int indicators = 0;
  for (size_t i = 1; i < m_widths.size(); ++i) indicators += m_widths[i] > 0 ? m_widths[i] : 0;
  std::vector<int> edges(m_widths.size());
  // For a client width of 600, a grip of 17 and indicators of 40, 42 and 44, the message pane ends
  // at 457 and the next two at 497 and 539. The last edge is -1, which stands for the bar's right
  // border.
  int edge = rc.right - grip - indicators;
  for (size_t i = 0; i < m_widths.size(); ++i) {
    if (i > 0) edge += m_widths[i];
    edges[i] = (i + 1 == m_widths.size()) ? -1 : edge;
  }
  SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

void CStatusBar::SetPaneText(int index, const std::wstring& text) {
  SendMessage(SB_SETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring CStatusBar::GetPaneText(int index) const {
  const LRESULT lengths = SendMessage(SB_GETTEXTLENGTHW, static_cast<WPARAM>(index));
  // The low word is the length without the terminator, which SB_GETTEXTW also writes, hence the
  // extra character.
  std::wstring text(LOWORD(lengths) + 1u, L'\0');
  SendMessage(SB_GETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(LOWORD(lengths));
  return text;
}

int CStatusBar::PlaceAtBottom(const RECT&) {
  SendMessage(WM_SIZE);  // the control places itself along its parent's bottom edge
  // The edges depend on the client width, so they are computed after the bar has resized.
  SetPartWidths();
  const RECT rc = GetWindowRect();
  return rc.bottom - rc.top;
}

void CStatusBar::OnIdleUpdate() {
  for (size_t i = 0; i < m_ids.size(); ++i) {
    const int key = IndicatorKey(m_ids[i]);
    if (!key) continue;
    // The low bit of GetKeyState is the toggle state, not whether the key is held down.
    const bool on = (::GetKeyState(key) & 1) != 0;
    const std::wstring wanted = on ? m_indicatorTexts[i] : std::wstring();
    // Writing only on a difference avoids repainting the panes at every idle.
    if (GetPaneText(static_cast<int>(i)) != wanted) SetPaneText(static_cast<int>(i), wanted);
  }
}
