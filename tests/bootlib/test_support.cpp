/*
 * Turns build-time Linux paths into Windows ones, calls exports of the DLL, and plays the progress
 * page for a programming run. RunProgrammingThread hands the page's window to the thread and pumps
 * messages; Procedure finds the page object behind the window and Handle answers the questions,
 * logs each run message in events and notes the completion. The query methods then filter that
 * log. Windows delivers messages on the thread that created the window, so a page must be built
 * and run on the same thread.
 */
#include "tests/bootlib/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "samba/programming_thread.h"

namespace bootlib_test {
namespace {

// The names are written out here rather than taken from the program, so a misspelt name in
// the program shows up as a run the page never hears from.
const UINT kGetFirmware = RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_GET_FIRMWARE");
const UINT kGetDeviceName = RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_GET_DEVICE_NAME");
const UINT kProgrammingDone = RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_PROGRAMMING_DONE");
const UINT kProgramStep = RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_PROGRAM_STEP");
const UINT kSetChipId = RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_SET_CHIP_ID");

constexpr wchar_t kPageClass[] = L"CastorelBootlibTestPage";

}  // namespace

std::wstring WindowsPath(const std::string& linuxPath) {
  std::wstring path = L"Z:";
  // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, where a signed
  // char would widen to 0xFFE9.
  for (char c : linuxPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return path;
}

std::wstring BootDllPath() { return WindowsPath(BOOTLIB_TEST_DLL); }
std::wstring ProgramDir() { return WindowsPath(BOOTLIB_TEST_PROGRAM_DIR); }

HRESULT CallServerExport(const char* name) {
  HMODULE dll = LoadLibraryW(BootDllPath().c_str());
  if (!dll) return HRESULT_FROM_WIN32(GetLastError());
  using Export = HRESULT(STDAPICALLTYPE*)();
  const auto function = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  const HRESULT hr = function ? function() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // Only after the call, because the function pointer leads into the loaded module.
  FreeLibrary(dll);
  return hr;
}

RecordingPage::RecordingPage() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &RecordingPage::Procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kPageClass;
  RegisterClassW(&windowClass);  // fails harmlessly when already registered
  // The last argument comes back as lpCreateParams in WM_NCCREATE, which is how Procedure learns
  // which page owns the window.
  m_window = CreateWindowExW(0, kPageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
}

RecordingPage::~RecordingPage() {
  if (m_window) DestroyWindow(m_window);
}

LRESULT CALLBACK RecordingPage::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* page = reinterpret_cast<RecordingPage*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // RegisterWindowMessageW hands out numbers from 0xC000 up, so system messages, and those that
  // arrive before the page pointer is stored, take the default path.
  if (page && message >= 0xC000) return page->Handle(message, w, l);
  return DefWindowProcW(window, message, w, l);
}

LRESULT RecordingPage::Handle(UINT message, WPARAM w, LPARAM l) {
  const auto record = [&](const char* name) { events.push_back({name, w, l}); };
  if (message == kGetDeviceName) {
    record("GET_DEVICE_NAME");
    // The thread receives the raw pointer, so the text, like the firmware view below, must stay
    // alive until the run has ended.
    return reinterpret_cast<LRESULT>(deviceName);
  }
  if (message == kGetFirmware) {
    record("GET_FIRMWARE");
    return reinterpret_cast<LRESULT>(firmware);
  }
  if (message == kProgramStep) {
    record("PROGRAM_STEP");
    return 0;
  }
  if (message == kSetChipId) {
    record("SET_CHIP_ID");
    return 0;
  }
  if (message == kProgrammingDone) {
    record("PROGRAMMING_DONE");
    m_done = true;
    return 1;
  }
  return DefWindowProcW(m_window, message, w, l);
}

DWORD RecordingPage::RunProgrammingThread(std::chrono::seconds limit) {
  // Cleared so that an earlier run's completion cannot count for this one. The events are not
  // cleared: a second run on the same page adds to the first run's log.
  m_done = false;
  HANDLE thread = CreateThread(nullptr, 0, &ProgrammingThreadProc, m_window, 0, nullptr);
  if (!thread) {
    ADD_FAILURE() << "CreateThread failed: " << GetLastError();
    return 0xDEAD;
  }
  // The thread posts its completion before it ends, so once it has ended one more pump
  // delivers everything it sent.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (!ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Wakes when the thread ends, when a message comes in, or after 100 ms at most; with 40 ms
    // left it waits 40. Waiting on the thread alone would deadlock, since its sent questions are
    // answered only while this thread handles messages.
    const DWORD wait = MsgWaitForMultipleObjects(
        1, &thread, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 100)), QS_ALLINPUT);
    // The loop is not left here: the pump below must still run once to deliver a completion posted
    // just before the thread ended.
    ended = wait == WAIT_OBJECT_0;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  // Stays 0xDEAD on a timeout or a missing completion, so neither can pass for exit code 0.
  DWORD exitCode = 0xDEAD;
  if (!ended) {
    ADD_FAILURE() << "the run did not end within " << limit.count() << " s";
  } else if (!m_done) {
    ADD_FAILURE() << "the run ended without PROGRAMMING_DONE";
  } else {
    GetExitCodeThread(thread, &exitCode);
  }
  CloseHandle(thread);  // a hung thread is left to the process exit
  return exitCode;
}

std::vector<std::string> RecordingPage::EventNames() const {
  std::vector<std::string> names;
  for (const PageEvent& event : events) names.push_back(event.name);
  return names;
}

namespace {
bool IsQuestion(const PageEvent& event) { return event.name == "GET_DEVICE_NAME" || event.name == "GET_FIRMWARE"; }
}  // namespace

std::vector<std::string> RecordingPage::QuestionNames() const {
  std::vector<std::string> names;
  for (const PageEvent& event : events)
    if (IsQuestion(event)) names.push_back(event.name);
  return names;
}

// The pointers lead into events, so they go stale as soon as another event is recorded or the page
// is destroyed.
std::vector<const PageEvent*> RecordingPage::Notices() const {
  std::vector<const PageEvent*> notices;
  for (const PageEvent& event : events)
    if (!IsQuestion(event)) notices.push_back(&event);
  return notices;
}

// Gives the earliest event of that name, or null when there is none.
const PageEvent* RecordingPage::Find(const std::string& name) const {
  for (const PageEvent& event : events)
    if (event.name == name) return &event;
  return nullptr;
}

}  // namespace bootlib_test
