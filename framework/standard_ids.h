#pragma once
// The framework's standard command, string and control numbers. The program's resource header
// includes this file, so its menu, accelerators and status bar use the same numbers.

#ifndef ID_FILE_NEW
#define ID_FILE_NEW 57600
#endif
#ifndef ID_FILE_OPEN
#define ID_FILE_OPEN 57601
#endif
#ifndef ID_FILE_SAVE
#define ID_FILE_SAVE 57603
#endif
#ifndef ID_APP_ABOUT
#define ID_APP_ABOUT 57664
#endif
#ifndef ID_APP_EXIT
#define ID_APP_EXIT 57665
#endif
#ifndef ID_NEXT_PANE
#define ID_NEXT_PANE 57680
#endif
#ifndef ID_PREV_PANE
#define ID_PREV_PANE 57681
#endif
#ifndef ID_SEPARATOR
#define ID_SEPARATOR 0
#endif
#ifndef ID_INDICATOR_CAPS
#define ID_INDICATOR_CAPS 59137
#endif
#ifndef ID_INDICATOR_NUM
#define ID_INDICATOR_NUM 59138
#endif
#ifndef ID_INDICATOR_SCRL
#define ID_INDICATOR_SCRL 59139
#endif

#ifndef ID_EDIT_COPY
#define ID_EDIT_COPY 57634
#endif
#ifndef ID_EDIT_CUT
#define ID_EDIT_CUT 57635
#endif
#ifndef ID_EDIT_PASTE
#define ID_EDIT_PASTE 57637
#endif
#ifndef ID_EDIT_UNDO
#define ID_EDIT_UNDO 57643
#endif
#ifndef ID_VIEW_STATUS_BAR
#define ID_VIEW_STATUS_BAR 59393  // also the status bar's control ID
#endif

// The resource compiler reads the numbers above; what follows is C++ only.
#ifndef RC_INVOKED
// Control IDs of the frame's parts.
constexpr int kStatusBarId = 59393;
constexpr int kFirstPaneId = 59648;

// Strings.
constexpr unsigned kAppTitleString = 57344;
constexpr unsigned kIdleMessageString = 57345;
constexpr unsigned kInvalidArgumentString = 61477;
constexpr unsigned kFailedToCreateDocString = 61700;
#endif  // RC_INVOKED
