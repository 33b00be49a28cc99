#pragma once
// The framework's standard command, string and control numbers. Guarded like the
// program's resource header, so either may be included first.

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

// Control IDs of the frame's parts.
constexpr int kStatusBarId = 59393;
constexpr int kFirstPaneId = 59648;

// Strings.
constexpr unsigned kAppTitleString = 57344;
constexpr unsigned kIdleMessageString = 57345;
constexpr unsigned kInvalidArgumentString = 61477;
constexpr unsigned kFailedToCreateDocString = 61700;
