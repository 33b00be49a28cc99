// A GetNuvraDrives.dll of the wrong make: it loads, but offers no GetNuvraDriveLetter.
extern "C" __declspec(dllexport) int GetNuvraDriveCount() { return 0; }
