/*
 * Takes over painting only while the static control holds a bitmap; other messages go to the base
 * class.
 */
#include "controls/transparent_image.h"

#include "controls/transparent_paint.h"
#include "framework/gdi.h"

CTransparentImage::~CTransparentImage() = default;

LRESULT CTransparentImage::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) return OnPaint(wp, lp);
  return CStatic::WindowProc(msg, wp, lp);
}

LRESULT CTransparentImage::OnPaint(WPARAM wp, LPARAM lp) {
  const HBITMAP bitmap = GetBitmap();
  // Without a bitmap the static control paints itself as usual.
  if (!bitmap) return CStatic::WindowProc(WM_PAINT, wp, lp);
  CPaintDC dc(m_hWnd);
  const RECT client = GetClientRect();
  PaintTransparentBitmap(dc, client.right - client.left, client.bottom - client.top, bitmap);
  // The base class is not called after this, as its own painting would cover the transparent
  // result.
  return 0;
}
