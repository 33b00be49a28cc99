#include "controls/transparent_paint.h"

#include "framework/gdi.h"

namespace {

// Where the mask is 1 keep the destination (0xAA), where it is 0 copy the source (0xCC).
constexpr DWORD kMaskedCopy = 0xCCAA0020;
// Destination AND NOT source.
constexpr DWORD kDestAndNotSource = 0x00220326;

// Keeps a bitmap selected into a context for the life of this object.
class SelectedBitmap {
 public:
  SelectedBitmap(HDC dc, HBITMAP bitmap) : m_dc(dc), m_previous(::SelectObject(dc, bitmap)) {}
  ~SelectedBitmap() { ::SelectObject(m_dc, m_previous); }
  SelectedBitmap(const SelectedBitmap&) = delete;
  SelectedBitmap& operator=(const SelectedBitmap&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_previous;
};

void FillWithTransparentColor(HDC dc, int width, int height) {
  const RECT all{0, 0, width, height};
  ::SetBkColor(dc, kTransparentColor);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
}

// Screen under the control, blacked out below opaque pixels, ORed with the image whose
// transparent pixels were blacked out: the same picture as the masked copy.
void CombineThroughScratch(HDC paintDc, HDC imageDc, HDC maskDc, int width, int height) {
  CMemoryDC scratchDc(paintDc);
  CBitmap scratchBitmap;
  scratchBitmap.CreateCompatibleBitmap(paintDc, width, height);
  SelectedBitmap selected(scratchDc, scratchBitmap);
  ::BitBlt(scratchDc, 0, 0, width, height, paintDc, 0, 0, SRCCOPY);
  ::BitBlt(scratchDc, 0, 0, width, height, maskDc, 0, 0, SRCAND);
  ::BitBlt(imageDc, 0, 0, width, height, maskDc, 0, 0, kDestAndNotSource);
  ::BitBlt(scratchDc, 0, 0, width, height, imageDc, 0, 0, SRCPAINT);
  ::BitBlt(paintDc, 0, 0, width, height, scratchDc, 0, 0, SRCCOPY);
}

}  // namespace

void PaintTransparentBitmap(HDC paintDc, int width, int height, HBITMAP bitmap, MaskBltFunction maskBlt) {
  CMemoryDC imageDc(paintDc);
  CBitmap imageBitmap;
  imageBitmap.CreateCompatibleBitmap(paintDc, width, height);
  SelectedBitmap imageSelected(imageDc, imageBitmap);

  CMemoryDC maskDc(paintDc);
  CBitmap maskBitmap;
  maskBitmap.CreateMonochrome(width, height);
  SelectedBitmap maskSelected(maskDc, maskBitmap);

  // Whatever the stretch does not cover stays transparent.
  FillWithTransparentColor(imageDc, width, height);
  {
    CMemoryDC sourceDc(paintDc);
    SelectedBitmap sourceSelected(sourceDc, bitmap);
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof(info), &info);
    ::StretchBlt(imageDc, 0, 0, width, height, sourceDc, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  }

  // Colour-to-monochrome copy: pixels equal to the background colour become 1.
  const COLORREF previousBack = ::SetBkColor(imageDc, kTransparentColor);
  ::BitBlt(maskDc, 0, 0, width, height, imageDc, 0, 0, SRCCOPY);
  ::SetBkColor(imageDc, previousBack);

  if (!maskBlt(paintDc, 0, 0, width, height, imageDc, 0, 0, maskBitmap, 0, 0, kMaskedCopy))
    CombineThroughScratch(paintDc, imageDc, maskDc, width, height);
}
