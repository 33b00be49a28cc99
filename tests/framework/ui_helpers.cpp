/*
 * Drives real windows from the thread that owns them. Thread timers, which modal loops keep
 * dispatching, find message boxes and run postponed steps, each step waiting in a map under its
 * timer's id. The pump functions dispatch messages where no modal loop is running. The shared
 * state has no lock, so everything belongs on one thread.
 */
#include "ui_helpers.h"

#include <map>
#include <memory>

namespace {
// The timer callback gets no object pointer and finds the catcher here, so only one may be alive
// at a time.
MessageBoxCatcher* g_catcher = nullptr;
std::map<UINT_PTR, std::function<void()>> g_steps;

std::wstring TextOf(HWND hwnd) {
  wchar_t buffer[1024] = {};
  ::GetWindowTextW(hwnd, buffer, 1024);
  return buffer;
}

BOOL CALLBACK FindBox(HWND hwnd, LPARAM found) {
  wchar_t className[64] = {};
  ::GetClassNameW(hwnd, className, 64);
  // A message box is a #32770 whose text sits in static 0xFFFF.
  if (std::wstring(className) == L"#32770" && ::IsWindowVisible(hwnd) && ::GetDlgItem(hwnd, 0xFFFF)) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK StepTick(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  auto it = g_steps.find(id);
  if (it == g_steps.end()) return;
  // Moved out and erased before it runs, because the step may call RunLater and change the map.
  auto step = std::move(it->second);
  g_steps.erase(it);
  step();
}
}  // namespace

MessageBoxCatcher::MessageBoxCatcher() : m_timer(::SetTimer(nullptr, 0, 30, &Tick)) { g_catcher = this; }

MessageBoxCatcher::~MessageBoxCatcher() {
  ::KillTimer(nullptr, m_timer);
  g_catcher = nullptr;
}

void CALLBACK MessageBoxCatcher::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (!g_catcher) return;
  HWND box = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), &FindBox, reinterpret_cast<LPARAM>(&box));
  if (!box) return;
  g_catcher->m_boxes.push_back({TextOf(box), TextOf(::GetDlgItem(box, 0xFFFF))});
  ::ShowWindow(box, SW_HIDE);  // not found twice while the OK is on its way
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
}

void RunLater(std::function<void()> step, UINT delayMs) {
  const UINT_PTR id = ::SetTimer(nullptr, 0, delayMs, &StepTick);
  g_steps[id] = std::move(step);
}

bool PumpUntil(const std::function<bool()>& done, DWORD limitMs) {
  const DWORD start = ::GetTickCount();
  MSG msg;
  for (;;) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (done()) return true;
    // Unsigned subtraction stays right when the tick count wraps. The condition is tested first,
    // so even a limit of 0 gives it one chance.
    if (::GetTickCount() - start >= limitMs) return false;
    ::Sleep(5);
  }
}

void PumpMessages(DWORD milliseconds) {
  const DWORD start = ::GetTickCount();
  MSG msg;
  while (::GetTickCount() - start < milliseconds) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(5);
  }
}
