/*
 * Finds windows of another process, reads their class and text, and presses their buttons through
 * window messages. Enumeration callbacks fill a search struct whose address travels through
 * LPARAM. Reads are sent with a time limit and yield an empty string or 0 on failure, while
 * presses are posted and return at once, so a caller confirms their effect by polling with
 * WaitUntil.
 */
#include "tests/wizard/ui_probe.h"

#include <thread>

namespace wizard_test {
namespace {

// Applies to each message sent, so TextOf, which sends two, can take about 10 seconds.
constexpr UINT kAnswerLimitMs = 5000;
constexpr int kMessageTextId = 0xFFFF;

struct TopSearch {
  DWORD pid;
  const wchar_t* className;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTop(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TopSearch*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  // TRUE keeps the enumeration going, so a mismatch skips just this window.
  if (pid != search->pid) return TRUE;
  if (search->className && ClassOf(window) != search->className) return TRUE;
  search->found.push_back(window);
  return TRUE;
}

struct ChildSearch {
  int id;
  HWND found = nullptr;
};

BOOL CALLBACK FindChild(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<ChildSearch*>(param);
  if (::GetDlgCtrlID(window) == search->id) {
    search->found = window;
    // Stops the enumeration, so the first match wins when IDs repeat.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className) {
  TopSearch search{pid, className, {}};
  ::EnumWindows(&CollectTop, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindDescendant(HWND root, int id) {
  ChildSearch search{id};
  // EnumChildWindows walks all descendants, not only the direct children.
  ::EnumChildWindows(root, &FindChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring ClassOf(HWND window) {
  // Zero-filled, so a failed call gives an empty string.
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return name;
}

std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerLimitMs, &length)) return {};
  // WM_GETTEXT counts the terminator in its buffer size but not in its result: "Next" gives length
  // 4, buffer 5, copied 4.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, kAnswerLimitMs, &copied)) {
    return {};
  }
  text.resize(copied);
  return text;
}

LRESULT Ask(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR answer = 0;
  // A 0 can also be the window's real answer; callers cannot tell the two apart.
  if (!::SendMessageTimeoutW(window, msg, wp, lp, SMTO_ABORTIFHUNG, kAnswerLimitMs, &answer)) return 0;
  return static_cast<LRESULT>(answer);
}

bool WaitUntil(const std::function<bool()>& done, milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (true) {
    // Tested before the deadline, so a zero limit still gets one check.
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

void PressButton(HWND button) {
  ::PostMessageW(::GetParent(button), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

bool IsMessageBox(HWND window) {
  // A property sheet is a dialog too, but it has wizard buttons and no message text.
  return ClassOf(window) == L"#32770" && ::GetDlgItem(window, kMessageTextId) != nullptr &&
         ::GetDlgItem(window, 0x3024) == nullptr;
}

std::wstring MessageBoxText(HWND box) { return TextOf(::GetDlgItem(box, kMessageTextId)); }

void DismissMessageBox(HWND box) { ::PostMessageW(box, WM_COMMAND, IDOK, 0); }

std::string Printable(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\r') out += "\\r";
    else if (c == L'\n') out += "\\n";
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else out += "?";
  }
  return out;
}

}  // namespace wizard_test
