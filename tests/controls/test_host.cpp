/*
 * Gives the control tests a real parent window and off-screen bitmaps to draw on and read back.
 * The host window keeps its background brush in its user data, from which the window procedure
 * fills it, and it is subclassed by the framework before children are added. Tests repaint it,
 * then read pixels from the screen, while a canvas is drawn on through its own device context.
 */
#include "tests/controls/test_host.h"

namespace {

constexpr wchar_t kHostClass[] = L"CastorelControlTestHost";

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The class has no background brush, so this branch does the erasing. For this message wp is the
  // device context, and returning 1 reports the background as done.
  if (msg == WM_ERASEBKGND) {
    RECT all;
    ::GetClientRect(hwnd, &all);
    ::FillRect(reinterpret_cast<HDC>(wp), &all, reinterpret_cast<HBRUSH>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
    return 1;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterHostClass() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kHostClass;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  ::RegisterClassW(&wc);  // a second registration fails harmlessly
}

}  // namespace

TestHost::TestHost(COLORREF background, int width, int height) : m_background(background) {
  RegisterHostClass();
  m_hwnd = ::CreateWindowExW(0, kHostClass, L"test host", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_background.Get()));
  m_framework.SubclassWindow(m_hwnd);
  ::UpdateWindow(m_hwnd);
}

TestHost::~TestHost() {
  // Destroying the host also destroys the children made by AddChild.
  if (m_hwnd) ::DestroyWindow(m_hwnd);
}

// For a child window the menu argument of CreateWindowExW carries the control id.
HWND TestHost::AddChild(const wchar_t* className, const wchar_t* text, DWORD style, int id, const RECT& where) {
  return ::CreateWindowExW(0, className, text, style | WS_CHILD | WS_VISIBLE, where.left, where.top,
                           where.right - where.left, where.bottom - where.top, m_hwnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
}

// RDW_UPDATENOW paints before the call returns, and GdiFlush completes batched drawing, so a pixel
// read afterwards sees the result.
void TestHost::PaintNow() {
  ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  ::GdiFlush();
}

COLORREF TestHost::ScreenPixel(HWND window, int x, int y) const {
  CWindowDC dc(window);
  return ::GetPixel(dc, x, y);
}

Canvas::Canvas(int width, int height, COLORREF fill) : m_width(width), m_height(height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height puts row 0 at the top.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  m_dc = ::CreateCompatibleDC(nullptr);
  m_bitmap = ::CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Kept for the destructor, since a bitmap still selected into a context cannot be deleted.
  m_previous = ::SelectObject(m_dc, m_bitmap);
  CBrush brush(fill);
  const RECT all{0, 0, width, height};
  ::FillRect(m_dc, &all, brush);
}

Canvas::~Canvas() {
  ::SelectObject(m_dc, m_previous);
  ::DeleteObject(m_bitmap);
  ::DeleteDC(m_dc);
}

// The caller owns the returned bitmap. pixels must hold width * height colours, top row first.
HBITMAP MakeBitmap(int width, int height, const COLORREF* pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Rows are padded to 4 bytes: width 5 gives 15, rounded up to 16.
  const int stride = (width * 3 + 3) & ~3;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      BYTE* px = static_cast<BYTE*>(bits) + y * stride + x * 3;
      const COLORREF c = pixels[y * width + x];
      px[0] = GetBValue(c);
      px[1] = GetGValue(c);
      px[2] = GetRValue(c);
    }
  return bitmap;
}
