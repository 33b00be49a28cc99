/*
 * Works out where a top-level window goes and moves it there. CenterWindow picks the area to
 * centre on and the monitor's work area as the limit, then runs Centred once per axis.
 */
#include "framework/window_placement.h"

#include <algorithm>

namespace {

// With limits 0 to 1000, a window of 400 on an owner at 900 to 1100 would start at 800; the inner
// min pulls it back to 600.
LONG Centred(LONG areaStart, LONG areaEnd, LONG size, LONG limitStart, LONG limitEnd) {
  const LONG start = areaStart + ((areaEnd - areaStart) - size) / 2;
  // A window larger than the work area shows its top-left part rather than its title off screen.
  return std::max(limitStart, std::min(start, limitEnd - size));
}

}  // namespace

void CenterWindow(HWND window, HWND owner) {
  RECT rect{};
  if (!::GetWindowRect(window, &rect)) return;
  const bool onOwner = owner && ::IsWindowVisible(owner) && !::IsIconic(owner);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoW(::MonitorFromWindow(onOwner ? owner : window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  RECT area = work;
  if (onOwner) ::GetWindowRect(owner, &area);
  const LONG width = rect.right - rect.left;
  const LONG height = rect.bottom - rect.top;
  const LONG x = Centred(area.left, area.right, width, work.left, work.right);
  const LONG y = Centred(area.top, area.bottom, height, work.top, work.bottom);
  ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// An unchanged rectangle means initialisation left the window alone.
bool NeedsPlacing(HWND window, const RECT& before) {
  if (::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) return false;
  RECT after{};
  ::GetWindowRect(window, &after);
  return ::EqualRect(&before, &after) != FALSE;
}
