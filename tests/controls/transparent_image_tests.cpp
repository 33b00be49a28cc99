// Magenta-keyed painting: the painter on a memory canvas through both of its paths, the
// control on screen, and the banner of the main form.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "controls/transparent_image.h"
#include "controls/transparent_paint.h"
#include "res/resource.h"
#include "tests/controls/test_host.h"

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kPurple = RGB(147, 15, 165);
// These two differ from the key by one step in a single channel. They have to reach the canvas
// unchanged, which fails as soon as the painter matches the key with a tolerance or loses low
// colour bits on the way.
constexpr COLORREF kNearMagenta = RGB(254, 0, 255);
constexpr COLORREF kAlmostMagenta = RGB(255, 0, 254);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Counts calls of the function handed to the painter. It is global because a plain function
// pointer cannot carry state, so a test that reads it has to zero it before painting.
int g_maskBltCalls = 0;

// Reports failure without drawing anything, so whatever the canvas shows afterwards was drawn by
// the painter's other path.
BOOL WINAPI FailingMaskBlt(HDC, int, int, int, int, HDC, int, int, HBITMAP, int, int, DWORD) {
  ++g_maskBltCalls;
  return FALSE;
}

// Does the real masked copy and counts it, which shows that the painter went through the function
// it was given.
BOOL WINAPI CountingMaskBlt(HDC d, int x, int y, int w, int h, HDC s, int sx, int sy, HBITMAP m, int mx, int my,
                            DWORD rop) {
  ++g_maskBltCalls;
  return ::MaskBlt(d, x, y, w, h, s, sx, sy, m, mx, my, rop);
}

// Background with a different colour on every row, so "shows through" is checked per pixel.
COLORREF Background(int x, int y) { return RGB(20 * y, 100 + 10 * x, 60); }

// On an 8 x 4 canvas no two pixels share a colour: (0, 0) gets RGB(0, 100, 60) and (7, 3) gets
// RGB(60, 170, 60). Blue stays at 60, which no source colour uses, so a source pixel cannot pass
// for background or the other way round.
void FillBackground(Canvas& canvas) {
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x) ::SetPixel(canvas.Dc(), x, y, Background(x, y));
}

// One way through the painter, chosen only by how the supplied function behaves; the name labels
// failures in the trace.
struct PainterPath {
  const char* name;
  MaskBltFunction maskBlt;
};
const PainterPath kPaths[] = {{"masked copy", &CountingMaskBlt}, {"fallback", &FailingMaskBlt}};

TEST(TransparentPaint, MagentaShowsTheBackgroundOnBothPaths) {
  // 4 x 2 source, doubled onto 8 x 4.
  const COLORREF source[] = {kMagenta, kPurple,  kNearMagenta,   kWhite,  //
                             kBlack,   kMagenta, kAlmostMagenta, kBlue};
  HBITMAP bitmap = MakeBitmap(4, 2, source);
  std::vector<COLORREF> pictures[2];
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(kPaths[p].name);
    Canvas canvas(8, 4, kBlack);
    FillBackground(canvas);
    // The counter still holds the previous path's call.
    g_maskBltCalls = 0;
    PaintTransparentBitmap(canvas.Dc(), 8, 4, bitmap, kPaths[p].maskBlt);
    // One call on both paths: the painter tries the masked copy first, and after a failure it does
    // not try again.
    EXPECT_EQ(g_maskBltCalls, 1);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        // Maps a canvas pixel back to its source pixel. For (5, 3) that is row 1, column 2, index
        // 1 * 4 + 2 = 6, the colour one step off the key, which must appear as it is.
        const COLORREF from = source[(y / 2) * 4 + x / 2];
        const COLORREF want = from == kMagenta ? Background(x, y) : from;
        EXPECT_EQ(canvas.Pixel(x, y), want) << "pixel " << x << "," << y;
        pictures[p].push_back(canvas.Pixel(x, y));
      }
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  ::DeleteObject(bitmap);
}

TEST(TransparentPaint, StretchesToTheWholeAreaWhateverTheAspect) {
  // 8 x 8: left half purple, right half magenta; squeezed onto 4 x 2.
  std::vector<COLORREF> source(64);
  // i % 8 is the column. Halving the width sends columns 0 to 3 to target columns 0 and 1 and
  // columns 4 to 7 to 2 and 3, so no target pixel straddles the colour edge.
  for (int i = 0; i < 64; ++i) source[i] = (i % 8) < 4 ? kPurple : kMagenta;
  HBITMAP bitmap = MakeBitmap(8, 8, source.data());
  for (const PainterPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    // Larger than the 4 x 2 area painted below; the two spare columns and the spare row reveal
    // drawing outside it.
    Canvas canvas(6, 3, kBlack);
    FillBackground(canvas);
    PaintTransparentBitmap(canvas.Dc(), 4, 2, bitmap, path.maskBlt);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool inside = x < 4 && y < 2;
        // Background is expected in two places: outside the painted area, and inside it where the
        // magenta half lies.
        const COLORREF want = inside && x < 2 ? kPurple : Background(x, y);
        EXPECT_EQ(canvas.Pixel(x, y), want) << "pixel " << x << "," << y;
      }
  }
  ::DeleteObject(bitmap);
}

// The control on screen: a 2 x 2 checker of magenta and purple over a teal window.
TEST(TransparentImage, ControlPaintsItsBitmapOverTheWindowBehind) {
  constexpr COLORREF kTeal = RGB(0, 128, 128);
  TestHost host(kTeal, 200, 100);
  const DWORD pictureStyle = SS_BITMAP | SS_CENTERIMAGE | SS_REALSIZEIMAGE;
  HWND picture = host.AddChild(L"Static", L"", pictureStyle, 1000, RECT{10, 10, 50, 50});
  HWND empty = host.AddChild(L"Static", L"", pictureStyle, 1001, RECT{60, 10, 100, 50});
  // Stays a plain static control and serves as the reference for the empty one.
  HWND plain = host.AddChild(L"Static", L"", pictureStyle, 1002, RECT{110, 10, 150, 50});
  const COLORREF checker[] = {kMagenta, kPurple, kPurple, kMagenta};
  HBITMAP bitmap = MakeBitmap(2, 2, checker);
  ::SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));

  CTransparentImage image, imageWithoutBitmap;
  // The bitmap was set on the static control beforehand and is not passed to this object, so
  // painting depends on the object finding it in the control.
  ASSERT_TRUE(image.SubclassDlgItem(1000, host.Handle()));
  ASSERT_TRUE(imageWithoutBitmap.SubclassDlgItem(1001, host.Handle()));
  host.PaintNow();

  // The 2 x 2 bitmap fills the 40 x 40 control, so each source pixel covers a 20 x 20 quadrant:
  // (35, 5) is in the top right one, purple. Centred at its real size, the bitmap would cover only
  // the middle and miss all four points.
  EXPECT_EQ(host.ScreenPixel(picture, 5, 5), kTeal);
  EXPECT_EQ(host.ScreenPixel(picture, 35, 5), kPurple);
  EXPECT_EQ(host.ScreenPixel(picture, 5, 35), kPurple);
  EXPECT_EQ(host.ScreenPixel(picture, 35, 35), kTeal);
  // Without a bitmap it paints exactly like a plain static control.
  for (int y = 0; y < 40; y += 3)
    for (int x = 0; x < 40; x += 3)
      ASSERT_EQ(host.ScreenPixel(empty, x, y), host.ScreenPixel(plain, x, y)) << x << "," << y;

  // The test still owns the bitmap. The control is made to let go of it before it is deleted, so
  // it does not keep a dead handle.
  image.UnsubclassWindow();
  ::SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, 0);
  ::DeleteObject(bitmap);
}

// TRUE for WM_INITDIALOG lets the system set the initial focus; FALSE for the rest leaves those
// messages to the dialog manager.
INT_PTR CALLBACK IdleDialogProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// The main form's banner, shrunk into its control: the form shows around the letters and
// no magenta reaches the screen.
TEST(TransparentImage, BannerOfTheMainForm) {
  TestHost host(RGB(0, 0, 0), 900, 400);
  HWND form = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CASTOREL_FORM), host.Handle(),
                                   IdleDialogProc, 0);
  ASSERT_NE(form, nullptr);
  ::ShowWindow(form, SW_SHOW);
  CTransparentImage banner;
  ASSERT_TRUE(banner.SubclassDlgItem(IDC_BANNER, form));
  host.PaintNow();

  const RECT client = banner.GetClientRect();
  // The corner samples and the ink count below mean little on a collapsed control.
  ASSERT_GT(client.right, 100);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(host.ScreenPixel(banner.m_hWnd, 1, 1), face);
  EXPECT_EQ(host.ScreenPixel(banner.m_hWnd, client.right - 2, client.bottom - 2), face);
  Canvas shot(client.right, client.bottom, RGB(0, 0, 0));
  {
    // The inner block ends the screen context's life right after the copy; the counting below
    // works on the memory picture.
    CWindowDC screen(banner.m_hWnd);
    ::BitBlt(shot.Dc(), 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
  }
  int magenta = 0, ink = 0;
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 0; x < client.right; ++x) {
      const COLORREF c = shot.Pixel(x, y);
      if (c == kMagenta)
        ++magenta;
      else if (c != face)
        ++ink;
    }
  EXPECT_EQ(magenta, 0);
  // Guards the magenta check: a control that painted nothing would also show no magenta.
  EXPECT_GT(ink, 100);
  // Detached while the window still exists, since the form's destruction takes the control with
  // it.
  banner.UnsubclassWindow();
  ::DestroyWindow(form);
}

}  // namespace
