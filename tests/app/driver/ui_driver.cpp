/*
 * Works another process's windows through the Win32 window and process calls. Program::Launch
 * starts the child; TopLevelWindows lists its windows by process id, and the window waits and
 * message box scans filter that list afresh each time they look. Texts and check states are read
 * through Ask, which bounds each query in time, while clicks and commands are posted and return at
 * once, so a caller has to wait for their effect. ReadMemory and ReadText copy straight from the
 * child's address space through its process handle.
 */
#include "tests/app/driver/ui_driver.h"

#include <stdexcept>

namespace castorel::ui {

// A zero return means failure or timeout, and both become nullopt, so a real answer of 0 stays
// distinct. SMTO_ABORTIFHUNG gives up before the limit when the receiver already hangs.
std::optional<LRESULT> Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, Milliseconds limit) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, static_cast<UINT>(limit.count()),
                           &result)) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(result);
}

// Asks with WM_GETTEXT because GetWindowTextW does not fetch the text of a control in another
// process. The buffer has room for the terminator: "Castorel" has length 8, so 9 characters are
// offered, 8 are reported copied, and the resize drops the zero.
std::wstring WindowText(HWND window) {
  const std::optional<LRESULT> length = Ask(window, WM_GETTEXTLENGTH);
  if (!length || *length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(*length) + 1, L'\0');
  const std::optional<LRESULT> copied = Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied ? static_cast<std::size_t>(*copied) : 0);
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? length : 0);
}

int ControlId(HWND window) { return GetDlgCtrlID(window); }

namespace {

struct ControlSearch {
  int id;
  HWND found = nullptr;
};

BOOL CALLBACK MatchControl(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ControlSearch*>(context);
  if (GetDlgCtrlID(window) == search->id) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND FindControl(HWND root, int id) {
  ControlSearch search{id};
  // Visits nested children too, where GetDlgItem sees direct children only; the first match ends
  // the walk.
  EnumChildWindows(root, MatchControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool IsEnabled(HWND window) { return window && IsWindowEnabled(window); }
bool IsVisible(HWND window) { return window && IsWindowVisible(window); }

bool IsChecked(HWND button) {
  const std::optional<LRESULT> state = Ask(button, BM_GETCHECK);
  // An unanswered query counts as unchecked, and so does the indeterminate state.
  return state && *state == BST_CHECKED;
}

void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void PostCommand(HWND window, int id) { PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

std::string Ascii(const std::wstring& text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (wchar_t c : text) {
    if (c == L'\r') {
      ascii += "\\r";
    } else if (c == L'\n') {
      ascii += "\\n";
    } else {
      ascii += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
  }
  return ascii;
}

// Registering the same string yields the same number in every process of the session, so the
// prefix has to match the program's own.
UINT RegisteredMessage(const wchar_t* suffix) {
  const std::wstring name = std::wstring(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_") + suffix;
  return RegisterWindowMessageW(name.c_str());
}

Program Program::Launch(const std::filesystem::path& exe, const std::filesystem::path& folder,
                        const std::wstring& arguments) {
  std::wstring commandLine = castorel::testing::QuotedArgument(exe.wstring());
  if (!arguments.empty()) commandLine += L" " + arguments;
  castorel::testing::Win32Child child(commandLine, {exe, folder});
  if (!child.Started()) {
    throw std::runtime_error("cannot start " + Ascii(exe.wstring()) + ", error " + std::to_string(child.StartError()));
  }
  Program program(std::move(child));
  // Idle at its first message loop, or ended early; either way, the waits below decide.
  WaitForInputIdle(program.Process(), static_cast<DWORD>(kDefaultWait.count()));
  return program;
}

Program::~Program() { Kill(); }

namespace {

struct WindowList {
  DWORD pid;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  auto* list = reinterpret_cast<WindowList*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == list->pid) list->windows.push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> Program::TopLevelWindows() const {
  WindowList list{Pid(), {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&list));
  return list.windows;
}

HWND Program::WaitForWindow(const std::function<bool(HWND)>& match, Milliseconds limit) const {
  // The list is taken anew on each poll, so windows opened during the wait are found; `match` can
  // therefore see the same window many times.
  return WaitFor(
      [&]() -> HWND {
        for (HWND window : TopLevelWindows()) {
          if (match(window)) return window;
        }
        return nullptr;
      },
      limit);
}

HWND Program::WaitForDialog(const std::wstring& caption, Milliseconds limit) const {
  return WaitForWindow(
      [&](HWND window) {
        // The caption comes last because reading it sends a message to the window; the other tests
        // send none.
        return IsWindowVisible(window) && ClassName(window) == L"#32770" && WindowText(window) == caption;
      },
      limit);
}

HWND Program::WaitForMainWindow(Milliseconds limit) const {
  return WaitForWindow(
      [](HWND window) {
        // Owned popups are passed over: the main window is taken to have no owner.
        return IsWindowVisible(window) && ClassName(window) != L"#32770" && GetWindow(window, GW_OWNER) == nullptr;
      },
      limit);
}

std::vector<MessageBoxSeen> Program::MessageBoxesOfAnyCaption() const {
  constexpr int kWizardNextButton = 0x3024;
  std::vector<MessageBoxSeen> boxes;
  for (HWND window : TopLevelWindows()) {
    if (!IsWindowVisible(window) || ClassName(window) != L"#32770" || GetDlgItem(window, kWizardNextButton)) {
      continue;
    }
    HWND text = GetDlgItem(window, 0xFFFF);
    if (text) boxes.push_back({window, WindowText(text)});
  }
  return boxes;
}

std::vector<MessageBoxSeen> Program::MessageBoxes() const {
  std::vector<MessageBoxSeen> boxes;
  for (HWND window : TopLevelWindows()) {
    if (!IsWindowVisible(window) || ClassName(window) != L"#32770" || WindowText(window) != L"Castorel") {
      continue;
    }
    // A message box carries its text on static 0xFFFF.
    HWND text = GetDlgItem(window, 0xFFFF);
    if (text) boxes.push_back({window, WindowText(text)});
  }
  return boxes;
}

MessageBoxSeen Program::WaitForMessageBox(Milliseconds limit) const {
  return WaitFor(
      [&]() -> MessageBoxSeen {
        std::vector<MessageBoxSeen> boxes = MessageBoxes();
        return boxes.empty() ? MessageBoxSeen{} : boxes.front();
      },
      limit);
}

bool Program::Dismiss(const MessageBoxSeen& box, Milliseconds limit) const {
  // Posted, not sent, so the wait below is what tells whether the box went; hidden counts as gone.
  PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return WaitFor([&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); }, limit);
}

std::vector<std::uint8_t> Program::ReadMemory(std::uint64_t address, std::size_t size) const {
  std::vector<std::uint8_t> bytes(size);
  SIZE_T read = 0;
  // Size 0 skips the call and gives an empty vector; a range that is only partly readable fails as
  // a whole and throws.
  if (size != 0 && !ReadProcessMemory(Process(), reinterpret_cast<const void*>(address), bytes.data(), size, &read)) {
    throw std::runtime_error("cannot read the program's memory, error " + std::to_string(GetLastError()));
  }
  bytes.resize(read);
  return bytes;
}

std::wstring Program::ReadText(std::uint64_t address, std::size_t maxLength) const {
  std::wstring text;
  // One character per read, so a text that ends just before unreadable memory still comes back
  // whole; a failed read ends the text instead of throwing.
  for (std::size_t i = 0; i < maxLength; ++i) {
    wchar_t c = 0;
    SIZE_T read = 0;
    if (!ReadProcessMemory(Process(), reinterpret_cast<const void*>(address + i * sizeof(wchar_t)), &c, sizeof c,
                           &read) ||
        c == 0) {
      break;
    }
    text += c;
  }
  return text;
}

}  // namespace castorel::ui
