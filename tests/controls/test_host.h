#pragma once
// Test fixtures for the controls: a visible top-level window in one solid colour whose
// messages pass through a framework window, so control-colour requests reach framework
// controls the way they do in the program; and a 24-bit memory canvas to read pixels from.

#include <windows.h>

#include "framework/gdi.h"
#include "framework/window.h"

class TestHost {
 public:
  TestHost(COLORREF background, int width, int height);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  HWND Handle() const { return m_hwnd; }
  HWND AddChild(const wchar_t* className, const wchar_t* text, DWORD style, int id, const RECT& where);
  // Erases and paints the host and all its children now.
  void PaintNow();
  // A pixel as it is on the screen, in the window's client coordinates.
  COLORREF ScreenPixel(HWND window, int x, int y) const;

 private:
  CBrush m_background;
  HWND m_hwnd = nullptr;
  CWnd m_framework;
};

class Canvas {
 public:
  Canvas(int width, int height, COLORREF fill);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC Dc() const { return m_dc; }
  COLORREF Pixel(int x, int y) const { return ::GetPixel(m_dc, x, y); }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

 private:
  int m_width, m_height;
  HDC m_dc;
  HBITMAP m_bitmap;
  HGDIOBJ m_previous;
};

// A 24-bit bitmap of `width` x `height` with the given pixels, row by row from the top.
HBITMAP MakeBitmap(int width, int height, const COLORREF* pixels);
