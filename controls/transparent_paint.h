#pragma once
// Paints a bitmap stretched to w x h at (0,0) of a drawing context, leaving out every pixel
// that is exactly magenta after the stretch, so what is already there shows through.

#include <windows.h>

constexpr COLORREF kTransparentColor = RGB(255, 0, 255);

// MaskBlt's signature. The painter falls back to a three-step combine when it fails, which
// tests force by passing a function that fails.
using MaskBltFunction = BOOL(WINAPI*)(HDC dest, int x, int y, int w, int h, HDC source, int sx, int sy, HBITMAP mask,
                                      int mx, int my, DWORD rop);

void PaintTransparentBitmap(HDC paintDc, int width, int height, HBITMAP bitmap, MaskBltFunction maskBlt = &::MaskBlt);
