#pragma once
// Looking at and pressing the windows of another process: what the wizard driver needs to
// walk Castorel.exe through an update. Every wait has a limit; nothing here blocks on the
// program (texts are read with SendMessageTimeoutW, presses are posted).

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace wizard_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Top-level windows of the process, optionally only those of one class.
std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className = nullptr);
// A descendant control by ID (depth-first), or null.
HWND FindDescendant(HWND root, int id);
std::wstring ClassOf(HWND window);
std::wstring TextOf(HWND window);
// A registered-message or other answer from the program's window; 0 when it did not answer.
LRESULT Ask(HWND window, UINT msg, WPARAM wp = 0, LPARAM lp = 0);

// Polls `done` every few milliseconds until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& done, milliseconds limit);

// A button press as the control reports it to its parent (posted, so a modal loop it
// opens never blocks the driver).
void PressButton(HWND button);

// Text of a message box as it shows it (its static 0xFFFF), and the box's OK.
bool IsMessageBox(HWND window);
std::wstring MessageBoxText(HWND box);
void DismissMessageBox(HWND box);

// Printable form of a program text for the test log (control characters escaped).
std::string Printable(const std::wstring& text);

}  // namespace wizard_test
