// CLabel bound to a static text of a framework parent: the colours and font it hands to the
// static control, what is drawn with them, flashing, clicks and the cursor.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "controls/label.h"
#include "tests/controls/test_host.h"

namespace {

constexpr int kLabelId = 1005;
constexpr COLORREF kRed = RGB(255, 0, 0);

// Reaches the flash and cursor state, which nothing in the program sets.
class TestLabel : public CLabel {
 public:
  using CLabel::m_backBrush;
  using CLabel::m_cursor;
  using CLabel::m_flashBrush;
  using CLabel::m_flashMode;
  using CLabel::m_flashPhase;
  using CLabel::m_flashText;
};

struct DrawingState {
  HBRUSH brush;
  LOGFONTW font;
  COLORREF textColor;
  int backgroundMode;
};

COLORREF BrushColor(HBRUSH brush) {
  LOGBRUSH description{};
  ::GetObjectW(brush, sizeof(description), &description);
  return description.lbColor;
}

LOGFONTW DefaultGuiFont() {
  LOGFONTW description{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
  return description;
}

class LabelTest : public testing::Test {
 protected:
  void SetUp() override {
    control = host.AddChild(L"Static", L"WARNING!", SS_CENTER | SS_CENTERIMAGE, kLabelId, RECT{10, 10, 410, 90});
    ASSERT_NE(control, nullptr);
    // A template's control gets the dialog's font, and the static control selects it again
    // after asking for colours.
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    ASSERT_TRUE(label.SubclassDlgItem(kLabelId, host.Handle()));
  }

  // Asks the parent for the control's colours, as the static control does before painting.
  DrawingState ColourRequest(HDC dc) {
    DrawingState state{};
    state.brush = reinterpret_cast<HBRUSH>(::SendMessageW(
        host.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    ::GetObjectW(::GetCurrentObject(dc, OBJ_FONT), sizeof(state.font), &state.font);
    state.textColor = ::GetTextColor(dc);
    state.backgroundMode = ::GetBkMode(dc);
    return state;
  }

  DrawingState ColourRequest() {
    Canvas canvas(4, 4, RGB(0, 0, 0));
    return ColourRequest(canvas.Dc());
  }

  TestHost host{RGB(0, 128, 128), 420, 100};
  HWND control = nullptr;
  TestLabel label;
};

TEST_F(LabelTest, UnstyledLabelUsesTheSystemDefaults) {
  const DrawingState state = ColourRequest();
  EXPECT_EQ(BrushColor(state.brush), ::GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(state.textColor, ::GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(state.backgroundMode, TRANSPARENT);
  EXPECT_STREQ(state.font.lfFaceName, DefaultGuiFont().lfFaceName);
  EXPECT_EQ(state.font.lfHeight, DefaultGuiFont().lfHeight);
}

TEST_F(LabelTest, StyledLabelHandsOverItsFontAndColour) {
  label.SetFaceName(L"Arial");
  label.SetCharHeight(-50);
  label.SetWeight(FW_BOLD);
  label.SetForeColor(kRed);
  const DrawingState state = ColourRequest();
  EXPECT_STREQ(state.font.lfFaceName, L"Arial");
  EXPECT_EQ(state.font.lfHeight, -50);
  EXPECT_EQ(state.font.lfWeight, FW_BOLD);
  EXPECT_EQ(state.textColor, kRed);
  EXPECT_EQ(state.backgroundMode, TRANSPARENT);
  EXPECT_EQ(BrushColor(state.brush), ::GetSysColor(COLOR_BTNFACE));

  // New text keeps the style.
  label.SetText(L"Warning");
  const DrawingState later = ColourRequest();
  EXPECT_STREQ(later.font.lfFaceName, L"Arial");
  EXPECT_EQ(later.font.lfHeight, -50);
  EXPECT_EQ(later.textColor, kRed);
}

TEST_F(LabelTest, StyledTextIsDrawnLargeAndRedWithNoBoxBehindIt) {
  label.SetFaceName(L"Arial");
  label.SetCharHeight(-50);
  label.SetWeight(FW_BOLD);
  label.SetForeColor(kRed);
  label.SetText(L"H");

  // A blue, opaque text background in the context would show as boxes if the label left it.
  Canvas canvas(400, 80, RGB(0, 0, 0));
  ::SetBkColor(canvas.Dc(), RGB(0, 0, 255));
  ::SetBkMode(canvas.Dc(), OPAQUE);
  ::SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.Dc()), PRF_CLIENT);

  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  int inkTop = canvas.Height(), inkBottom = -1, faceCount = 0, otherCount = 0;
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x) {
      const COLORREF c = canvas.Pixel(x, y);
      if (c == face) {
        ++faceCount;
        continue;
      }
      // Letter pixels lie between red and the face colour (edge smoothing mixes the two).
      const bool redOverFace = GetRValue(c) >= GetGValue(c) && GetGValue(c) <= GetGValue(face) &&
                               std::abs(GetGValue(c) - GetBValue(c)) <= 12;
      if (!redOverFace) ++otherCount;
      if (GetRValue(c) - GetGValue(c) > 128) {
        inkTop = std::min(inkTop, y);
        inkBottom = std::max(inkBottom, y);
      }
    }
  EXPECT_EQ(otherCount, 0) << "pixels neither face colour nor red";
  EXPECT_GT(faceCount, canvas.Width() * canvas.Height() / 2);
  // A capital of a 50-pixel font is well over 30 pixels tall (the default GUI font's is about 8).
  EXPECT_GE(inkBottom - inkTop + 1, 30);
}

TEST_F(LabelTest, HeightAloneKeepsTheDefaultWeight) {
  label.SetFaceName(L"Arial");
  label.SetCharHeight(-15);
  const DrawingState state = ColourRequest();
  EXPECT_EQ(state.font.lfHeight, -15);
  EXPECT_EQ(state.font.lfWeight, DefaultGuiFont().lfWeight);
  EXPECT_EQ(state.textColor, ::GetSysColor(COLOR_WINDOWTEXT));
}

TEST_F(LabelTest, OverlongFaceNameIsCutToFit) {
  const std::wstring longName(40, L'F');
  label.SetFaceName(longName);
  EXPECT_EQ(std::wstring(ColourRequest().font.lfFaceName), longName.substr(0, LF_FACESIZE - 1));
}

TEST_F(LabelTest, OnlyStaticColourRequestsChangeTheContext) {
  label.SetForeColor(kRed);
  Canvas canvas(4, 4, RGB(0, 0, 0));
  ::SetTextColor(canvas.Dc(), RGB(1, 2, 3));
  const LRESULT brush = ::SendMessageW(host.Handle(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(canvas.Dc()),
                                       reinterpret_cast<LPARAM>(control));
  EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), label.m_backBrush.Get());
  EXPECT_EQ(::GetTextColor(canvas.Dc()), RGB(1, 2, 3));
}

TEST_F(LabelTest, TimerTicksFlashAsTheModeSays) {
  label.m_flashText = L"flash";

  // No flash: only the phase flips.
  for (BOOL phase : {TRUE, FALSE, TRUE}) {
    ::SendMessageW(control, WM_TIMER, 7, 0);
    EXPECT_EQ(label.m_flashPhase, phase);
    EXPECT_EQ(label.GetText(), L"WARNING!");
    EXPECT_EQ(ColourRequest().brush, label.m_backBrush.Get());
  }

  // Text flash: the light phase is empty, the dark phase shows the flash text.
  label.m_flashMode = 1;
  label.m_flashPhase = FALSE;
  ::SendMessageW(control, WM_TIMER, 1, 0);
  EXPECT_EQ(label.GetText(), L"");
  ::SendMessageW(control, WM_TIMER, 1, 0);
  EXPECT_EQ(label.GetText(), L"flash");

  // Background flash: the dark phase paints with the flash brush, which as constructed has
  // the same colour as the normal one.
  label.m_flashMode = 2;
  label.m_flashPhase = TRUE;
  ::SendMessageW(control, WM_TIMER, 1, 0);
  EXPECT_EQ(ColourRequest().brush, label.m_flashBrush.Get());
  ::SendMessageW(control, WM_TIMER, 1, 0);
  EXPECT_EQ(ColourRequest().brush, label.m_backBrush.Get());
  EXPECT_EQ(BrushColor(label.m_flashBrush), BrushColor(label.m_backBrush));
}

TEST_F(LabelTest, ControlOutlivingItsLabelKeepsALiveFont) {
  label.UnsubclassWindow();
  {
    CLabel early;
    ASSERT_TRUE(early.SubclassDlgItem(kLabelId, host.Handle()));
    early.SetFaceName(L"Arial");
    early.SetCharHeight(-50);
  }
  // The label's font is gone with it; the control must not be left holding that handle.
  const auto font = reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0));
  EXPECT_TRUE(font == nullptr || ::GetObjectType(font) == OBJ_FONT) << font;
}

struct ShellCall {
  int count = 0;
  HWND owner = reinterpret_cast<HWND>(1);
  std::wstring verb, file;
  bool noParameters = false, noDirectory = false;
  INT show = -1;
};
ShellCall g_shellCall;

HINSTANCE WINAPI RecordShellCall(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                 INT show) {
  ++g_shellCall.count;
  g_shellCall.owner = owner;
  g_shellCall.verb = verb ? verb : L"(null)";
  g_shellCall.file = file ? file : L"(null)";
  g_shellCall.noParameters = parameters == nullptr;
  g_shellCall.noDirectory = directory == nullptr;
  g_shellCall.show = show;
  return reinterpret_cast<HINSTANCE>(33);
}

TEST_F(LabelTest, ClickOpensTheTextWithTheShell) {
  g_shellCall = {};
  const auto previous = CLabel::SetShellOpenFunction(&RecordShellCall);
  label.SetText(L"https://example.invalid/castorel");
  ::SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  CLabel::SetShellOpenFunction(previous);

  EXPECT_EQ(g_shellCall.count, 1);
  EXPECT_EQ(g_shellCall.owner, nullptr);
  EXPECT_EQ(g_shellCall.verb, L"open");
  EXPECT_EQ(g_shellCall.file, L"https://example.invalid/castorel");
  EXPECT_TRUE(g_shellCall.noParameters);
  EXPECT_TRUE(g_shellCall.noDirectory);
  EXPECT_EQ(g_shellCall.show, SW_SHOWNORMAL);
}

TEST_F(LabelTest, OwnCursorIsShownOnlyWhenSet) {
  const LPARAM overClient = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
  const HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
  const HCURSOR before = ::SetCursor(nullptr);
  // Default processing: the class cursor, never the hand.
  ::SendMessageW(control, WM_SETCURSOR, reinterpret_cast<WPARAM>(control), overClient);
  EXPECT_NE(::GetCursor(), hand);

  label.m_cursor = hand;
  EXPECT_TRUE(::SendMessageW(control, WM_SETCURSOR, reinterpret_cast<WPARAM>(control), overClient));
  EXPECT_EQ(::GetCursor(), label.m_cursor);
  ::SetCursor(before);
}

}  // namespace
