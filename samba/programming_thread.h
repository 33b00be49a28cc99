#pragma once
// The worker thread of one programming run.

#include <windows.h>

// The argument is the progress page's window (HWND). The run asks the page for the device
// name and the firmware image with SendMessageW and posts its notices to it (see
// app/window_messages.h, samba/progress_page_messages.h); the page must outlive the thread. Returns the run's result
// code as the thread's exit code.
DWORD WINAPI ProgrammingThreadProc(LPVOID pageWindow);
