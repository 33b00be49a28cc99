// Proves the pipeline that every Windows test stands on: a display for windows and
// message boxes, COM9 listed as the session set it up, and the device's drive E:
// removable with its label.
#include "tests/wine/wine_session.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/support/child_process_win32.h"

namespace castorel::testing {
namespace {

using namespace std::chrono_literals;

struct BoxSearch {
  const wchar_t* caption;
  HWND found = nullptr;
};

BOOL CALLBACK FindOwnBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t className[64] = {};
  wchar_t caption[128] = {};
  GetClassNameW(window, className, 64);
  GetWindowTextW(window, caption, 128);
  if (pid == GetCurrentProcessId() && std::wstring(className) == L"#32770" &&
      std::wstring(caption) == search->caption) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND WaitForOwnBox(const wchar_t* caption) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    BoxSearch search{caption};
    EnumWindows(FindOwnBox, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    std::this_thread::sleep_for(20ms);
  }
  return nullptr;
}

TEST(WineSession, ShowsWindowsAndMessageBoxes) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"CastorelSessionProbe";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND window = CreateWindowExW(0, L"CastorelSessionProbe", L"probe", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr) << "no display: error " << GetLastError();
  ShowWindow(window, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(window));
  DestroyWindow(window);

  auto answer = std::async(std::launch::async, [] {
    return MessageBoxW(nullptr, L"pipeline check", L"Session probe", MB_OK | MB_ICONINFORMATION);
  });
  HWND box = WaitForOwnBox(L"Session probe");
  ASSERT_NE(box, nullptr) << "the message box never appeared";
  wchar_t text[64] = {};
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                      &ignored);
  EXPECT_STREQ(text, L"pipeline check");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get(), IDOK);
}

// Runs a Linux program and waits until `done` holds. Wine starts ELF files given by
// their Z: path, but its process handle does not follow the program to its end.
template <typename Condition>
bool RunLinux(std::wstring commandLine, Condition done) {
  const castorel::testing::Win32Child child(commandLine);
  if (!child.Started()) return false;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Wine opens a listed port even when nothing is behind its link; only using it fails.
bool Com9Usable() {
  HANDLE port = CreateFileW(L"\\\\.\\COM9", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) return false;
  DCB state{};
  state.DCBlength = sizeof state;
  const bool usable = GetCommState(port, &state) != FALSE;
  CloseHandle(port);
  return usable;
}

TEST(WineSession, ListsCom9AndUsesItOnlyWhileLinked) {
  WineSession session = WineSession::FromEnvironment();
  ASSERT_FALSE(session.com9Link.empty()) << "not run through scripts/wine-run";

  wchar_t target[256] = {};
  ASSERT_NE(QueryDosDeviceW(L"COM9", target, 256), 0u) << "COM9 is not listed";
  EXPECT_NE(std::wstring(target).find(L"Serial"), std::wstring::npos);

  // "com9" is a device name to Windows calls, so the link is made and removed from Linux.
  // Any tty serves as the far end here; the simulator links its own pty the same way.
  const std::wstring linuxLink = EnvironmentText(L"CASTOREL_COM9_LINK");
  EXPECT_TRUE(RunLinux(L"Z:\\bin\\rm -f " + linuxLink, [] { return !Com9Usable(); }))
      << "COM9 usable with nothing behind it";
  EXPECT_TRUE(RunLinux(L"Z:\\bin\\ln -sfn /dev/ptmx " + linuxLink, Com9Usable))
      << "COM9 unusable while linked to a tty";
  EXPECT_TRUE(RunLinux(L"Z:\\bin\\rm -f " + linuxLink, [] { return !Com9Usable(); }));
}

TEST(WineSession, DriveIsRemovableWithItsLabelAndCanBeUnplugged) {
  WineSession session = WineSession::FromEnvironment();
  ASSERT_TRUE(session.HasUsbDrive()) << "not run through scripts/wine-run";
  const std::wstring root = session.UsbRoot();

  EXPECT_NE(GetLogicalDrives() & (1u << (session.usbDrive - L'A')), 0u);
  EXPECT_EQ(GetDriveTypeW(root.c_str()), static_cast<UINT>(DRIVE_REMOVABLE));
  wchar_t label[MAX_PATH + 1] = {};
  ASSERT_TRUE(GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(std::wstring(label), session.usbLabel);

  // A file written through the drive lands in the Linux folder behind it.
  const std::wstring probe = root + L"probe.txt";
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_NE(GetFileAttributesW((session.usbDir + L"\\probe.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(probe.c_str());

  {
    UnpluggedDrive unplugged(session);
    EXPECT_EQ(GetFileAttributesW(root.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_NE(GetFileAttributesW(root.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace castorel::testing
