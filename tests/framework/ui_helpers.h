#pragma once
// Helpers for tests that run real windows in this thread: a message box catcher that reads
// and dismisses the boxes a handler shows, and running a step from inside a modal loop.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// While alive, every message box of this thread is read (caption, text, icon style) and
// dismissed with OK from a timer, which modal loops keep serving.
class MessageBoxCatcher {
 public:
  struct Box {
    std::wstring caption;
    std::wstring text;
  };
  MessageBoxCatcher();
  ~MessageBoxCatcher();
  const std::vector<Box>& Boxes() const { return m_boxes; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  UINT_PTR m_timer;
  std::vector<Box> m_boxes;
};

// Runs `step` from the message loop of whatever modal loop is running `delayMs` later.
void RunLater(std::function<void()> step, UINT delayMs = 50);

// Pumps this thread's messages for a while.
void PumpMessages(DWORD milliseconds);

// Pumps this thread's messages until `done` holds or `limitMs` have passed; whether it held.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 5000);
