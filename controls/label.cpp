#include "controls/label.h"

#include <shellapi.h>

#include <cwchar>
#include <utility>

namespace {

constexpr int kFlashText = 1;
constexpr int kFlashBackground = 2;
constexpr UINT kRedrawNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;

CLabel::ShellOpenFunction g_shellOpen = &::ShellExecuteW;

LOGFONTW DefaultGuiFontDescription() {
  LOGFONTW description{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
  return description;
}

}  // namespace

CLabel::ShellOpenFunction CLabel::SetShellOpenFunction(ShellOpenFunction function) {
  const ShellOpenFunction previous = g_shellOpen;
  g_shellOpen = function ? function : &::ShellExecuteW;
  return previous;
}

CLabel::CLabel()
    : m_textColor(::GetSysColor(COLOR_WINDOWTEXT)),
      m_backBrush(::GetSysColor(COLOR_BTNFACE)),
      m_flashBrush(::GetSysColor(COLOR_BTNFACE)),
      m_logFont(DefaultGuiFontDescription()) {
  m_labelFont.CreateFontIndirect(m_logFont);
}

// The font and both brushes are deleted by their owning members; the base destructor then
// hands the control back to the static control. A control that outlives its label must not
// keep the label's font handle, so it goes back to its parent's font.
CLabel::~CLabel() {
  if (m_hWnd && reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)) == m_labelFont.Get())
    SendMessage(WM_SETFONT, ::SendMessageW(GetParent(), WM_GETFONT, 0, 0), FALSE);
}

void CLabel::SetFaceName(const std::wstring& faceName) {
  constexpr size_t capacity = LF_FACESIZE;  // terminator included
  const size_t length = faceName.size() < capacity - 1 ? faceName.size() : capacity - 1;
  std::wmemcpy(m_logFont.lfFaceName, faceName.c_str(), length);
  m_logFont.lfFaceName[length] = L'\0';
  RemakeFont();
  Redraw();
}

void CLabel::SetCharHeight(LONG height) {
  m_logFont.lfHeight = height;
  RemakeFont();
  Redraw();
}

void CLabel::SetWeight(LONG weight) {
  m_logFont.lfWeight = weight;
  RemakeFont();
  Redraw();
}

void CLabel::SetForeColor(COLORREF color) {
  m_textColor = color;
  Redraw();
}

void CLabel::RemakeFont() {
  CFont font;
  font.CreateFontIndirect(m_logFont);
  // Some static controls select their own font after asking for colours, which would undo the
  // selection made there; handing the control the font too keeps the label's look either way.
  // The new font is handed over before the old one is deleted.
  if (m_hWnd) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), FALSE);
  m_labelFont = std::move(font);
}

void CLabel::Redraw() {
  if (m_hWnd) RedrawWindow(kRedrawNow);
}

LRESULT CLabel::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= kReflectedCtlColorFirst && msg <= kReflectedCtlColorLast)
    return reinterpret_cast<LRESULT>(OnCtlColor(reinterpret_cast<HDC>(wp), CtlColorTypeOf(msg)));
  switch (msg) {
    case WM_TIMER: OnTimer(); break;
    case WM_LBUTTONDOWN: OnLButtonDown(); break;
    case WM_SETCURSOR:
      if (OnSetCursor()) return TRUE;
      break;
    default: break;
  }
  return CStatic::WindowProc(msg, wp, lp);
}

HBRUSH CLabel::OnCtlColor(HDC dc, UINT ctlColorType) {
  if (ctlColorType == CTLCOLOR_STATIC) {
    ::SelectObject(dc, m_labelFont.Get());
    ::SetTextColor(dc, m_textColor);
    // No box behind the letters: the background brush shows through.
    ::SetBkMode(dc, TRANSPARENT);
  }
  if (m_flashMode == kFlashBackground && !m_flashPhase) return m_flashBrush.Get();
  return m_backBrush.Get();
}

void CLabel::OnTimer() {
  m_flashPhase = !m_flashPhase;
  if (m_flashMode == kFlashText) {
    SetText(m_flashPhase ? std::wstring() : m_flashText);
  } else if (m_flashMode == kFlashBackground) {
    // Paint again without erasing, so the control asks for the brush of the new phase.
    RedrawWindow(RDW_INVALIDATE | RDW_UPDATENOW);
  }
}

void CLabel::OnLButtonDown() {
  const std::wstring text = GetText();
  g_shellOpen(nullptr, L"open", text.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

BOOL CLabel::OnSetCursor() {
  if (!m_cursor) return FALSE;
  ::SetCursor(m_cursor);
  return TRUE;
}
