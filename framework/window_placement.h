#pragma once
// Where a top-level window opens when nothing placed it: centred on its owner, or on the
// screen when it has none, and always inside the work area.

#include <windows.h>

// Centres window on owner when owner is a visible, not minimised window; otherwise on the
// work area of the monitor nearest to window. The result is kept inside that work area.
void CenterWindow(HWND window, HWND owner);

// A top-level dialog that its initialisation did not move: it opens where the dialog
// manager put it, so it needs placing. Compare the window rectangle before and after.
bool NeedsPlacing(HWND window, const RECT& before);
