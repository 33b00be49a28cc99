/*
 * Ties GDI handles to object lifetime: destructors delete, release, end or deselect what was
 * obtained earlier. The handle wrappers convert to the raw handle, so they can be passed straight
 * to GDI calls, and only the CGdiObject family can be moved. Locals are destroyed in reverse
 * order, so declare a CSelectObject after both the object and the context it uses; the previous
 * object is then put back before either goes.
 */
#pragma once
// GDI resources, each owned by exactly one object.

#include <windows.h>

#include <utility>

// A GDI object (brush, font, bitmap, pen), deleted with its owner.
template <class Handle>
class CGdiObject {
 public:
  CGdiObject() = default;
  explicit CGdiObject(Handle handle) : m_handle(handle) {}
  ~CGdiObject() { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  // The source is left null, so its destructor deletes nothing.
  CGdiObject(CGdiObject&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
  CGdiObject& operator=(CGdiObject&& other) noexcept {
    if (this != &other) Attach(std::exchange(other.m_handle, nullptr));
    return *this;
  }

  Handle Get() const { return m_handle; }
  operator Handle() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }
  // Takes ownership of handle, deleting what was held before.
  void Attach(Handle handle) {
    // The old object goes first, so handle must not be the one already held.
    DeleteObject();
    m_handle = handle;
  }
  Handle Detach() { return std::exchange(m_handle, nullptr); }
  void DeleteObject() {
    if (m_handle) ::DeleteObject(m_handle);
    m_handle = nullptr;
  }

 private:
  Handle m_handle = nullptr;
};

class CBrush : public CGdiObject<HBRUSH> {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF colour) : CGdiObject(::CreateSolidBrush(colour)) {}
  // A failed creation still drops the old brush and leaves null; the font and bitmap calls below
  // behave the same way.
  BOOL CreateSolidBrush(COLORREF colour) {
    Attach(::CreateSolidBrush(colour));
    return Get() != nullptr;
  }
};

class CFont : public CGdiObject<HFONT> {
 public:
  BOOL CreateFontIndirect(const LOGFONTW& description) {
    Attach(::CreateFontIndirectW(&description));
    return Get() != nullptr;
  }
};

class CBitmap : public CGdiObject<HBITMAP> {
 public:
  // dc decides the colour format: a fresh memory context holds a monochrome bitmap, so passing one
  // gives a monochrome result.
  BOOL CreateCompatibleBitmap(HDC dc, int width, int height) {
    Attach(::CreateCompatibleBitmap(dc, width, height));
    return Get() != nullptr;
  }
  BOOL CreateMonochrome(int width, int height) {
    // One plane of one bit per pixel; the null bits leave the initial pixels undefined.
    Attach(::CreateBitmap(width, height, 1, 1, nullptr));
    return Get() != nullptr;
  }
};

// A memory drawing context compatible with another context.
class CMemoryDC {
 public:
  explicit CMemoryDC(HDC compatibleWith) : m_dc(::CreateCompatibleDC(compatibleWith)) {}
  ~CMemoryDC() {
    if (m_dc) ::DeleteDC(m_dc);
  }
  CMemoryDC(const CMemoryDC&) = delete;
  CMemoryDC& operator=(const CMemoryDC&) = delete;
  HDC Get() const { return m_dc; }
  operator HDC() const { return m_dc; }

 private:
  HDC m_dc;
};

// BeginPaint/EndPaint of one WM_PAINT.
class CPaintDC {
 public:
  explicit CPaintDC(HWND hwnd) : m_hwnd(hwnd), m_dc(::BeginPaint(hwnd, &m_paint)) {}
  ~CPaintDC() { ::EndPaint(m_hwnd, &m_paint); }
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  HDC Get() const { return m_dc; }
  operator HDC() const { return m_dc; }
  const PAINTSTRUCT& Paint() const { return m_paint; }

 private:
  HWND m_hwnd;
  // Must stay declared before m_dc: members initialise in declaration order, and BeginPaint in
  // m_dc's initialiser fills this struct, which a later {} would wipe.
  PAINTSTRUCT m_paint{};
  HDC m_dc;
};

// GetDC/ReleaseDC of a window (the screen when hwnd is null).
class CWindowDC {
 public:
  explicit CWindowDC(HWND hwnd) : m_hwnd(hwnd), m_dc(::GetDC(hwnd)) {}
  ~CWindowDC() {
    if (m_dc) ::ReleaseDC(m_hwnd, m_dc);
  }
  CWindowDC(const CWindowDC&) = delete;
  CWindowDC& operator=(const CWindowDC&) = delete;
  HDC Get() const { return m_dc; }
  operator HDC() const { return m_dc; }

 private:
  HWND m_hwnd;
  HDC m_dc;
};

// Selects an object into a context and puts the previous one back at scope end.
class CSelectObject {
 public:
  CSelectObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(::SelectObject(dc, object)) {}
  ~CSelectObject() {
    // Null means the selection failed and there is nothing to put back.
    if (m_previous) ::SelectObject(m_dc, m_previous);
  }
  CSelectObject(const CSelectObject&) = delete;
  CSelectObject& operator=(const CSelectObject&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_previous;
};
