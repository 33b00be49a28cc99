#pragma once
// Drives a running Castorel.exe from outside, as a user would: finds its windows and
// controls, reads texts and states, presses buttons, answers message boxes.
// Every wait has a time limit; nothing here blocks on the program.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process_win32.h"

namespace castorel::ui {

using Milliseconds = std::chrono::milliseconds;
inline constexpr Milliseconds kDefaultWait{10000};

// Polls `probe` until it gives a value that tests true, or the limit passes.
// Returns the last value probed.
template <typename Probe>
auto WaitFor(Probe probe, Milliseconds limit = kDefaultWait) -> decltype(probe()) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto value = probe();
    if (value || std::chrono::steady_clock::now() >= deadline) return value;
    std::this_thread::sleep_for(Milliseconds(20));
  }
}

// Window texts and states, read across processes.
std::wstring WindowText(HWND window);
std::wstring ClassName(HWND window);
int ControlId(HWND window);
HWND FindControl(HWND root, int id);  // among all descendants; nullptr when absent
bool IsEnabled(HWND window);
bool IsVisible(HWND window);
bool IsChecked(HWND button);

// Presses a button without waiting for what it starts (a modal dialog, say).
void Click(HWND button);
// Sends a menu or dialog command to a window without waiting for it.
void PostCommand(HWND window, int id);

// ASCII for test output: other characters become '?'.
std::string Ascii(const std::wstring& text);

// The full name of one of the program's registered messages, e.g. "GET_FIRMWARE".
UINT RegisteredMessage(const wchar_t* suffix);

struct MessageBoxSeen {
  HWND window = nullptr;
  std::wstring text;
  explicit operator bool() const { return window != nullptr; }
};

// One run of Castorel.exe (or another program): started in a folder that is also its
// current directory, ended at the latest when this object goes.
class Program {
 public:
  // Starts `exe` with `folder` as current directory and `arguments` after the program's name;
  // throws when it cannot start.
  static Program Launch(const std::filesystem::path& exe, const std::filesystem::path& folder,
                        const std::wstring& arguments = L"");
  ~Program();
  Program(Program&&) = default;
  Program& operator=(Program&&) = default;

  DWORD Pid() const { return m_child.Pid(); }
  HANDLE Process() const { return m_child.Process(); }
  bool Running() const { return m_child.Running(); }
  // The exit code, or nothing when the program is still running after `limit`.
  std::optional<DWORD> WaitForExit(Milliseconds limit = kDefaultWait) const { return m_child.WaitForExit(limit); }
  void Kill() { m_child.Kill(); }

  std::vector<HWND> TopLevelWindows() const;  // the program's, visible or not
  HWND WaitForWindow(const std::function<bool(HWND)>& match, Milliseconds limit = kDefaultWait) const;
  // A dialog (#32770) by its caption.
  HWND WaitForDialog(const std::wstring& caption, Milliseconds limit = kDefaultWait) const;
  // The visible main window: any visible window of the program that is no dialog.
  HWND WaitForMainWindow(Milliseconds limit = kDefaultWait) const;
  // A message box captioned "Castorel", with its text.
  MessageBoxSeen WaitForMessageBox(Milliseconds limit = kDefaultWait) const;
  // Presses OK on a message box and waits until it has gone.
  bool Dismiss(const MessageBoxSeen& box, Milliseconds limit = kDefaultWait) const;
  std::vector<MessageBoxSeen> MessageBoxes() const;
  // Every visible message box of the program, whatever its caption, so that a box with the
  // wrong caption is noticed too. A property sheet is no message box.
  std::vector<MessageBoxSeen> MessageBoxesOfAnyCaption() const;

  // Reads memory of the program: an address that one of its messages answered.
  std::vector<std::uint8_t> ReadMemory(std::uint64_t address, std::size_t size) const;
  std::wstring ReadText(std::uint64_t address, std::size_t maxLength = 4096) const;

 private:
  explicit Program(castorel::testing::Win32Child child) : m_child(std::move(child)) {}
  castorel::testing::Win32Child m_child;
};

// Sends a message and waits at most `limit` for the answer; nothing when it timed out.
std::optional<LRESULT> Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                           Milliseconds limit = Milliseconds(5000));

}  // namespace castorel::ui
