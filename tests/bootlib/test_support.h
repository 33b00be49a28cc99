#pragma once
// Helpers of the Windows boot-library tests: where the DLL is, its self-registration, a COM
// apartment per scope, and a stand-in progress page that records what a run sends it.

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "samba/programming_procedure.h"

namespace bootlib_test {

// "/a/b" as Wine sees it: "Z:\a\b".
std::wstring WindowsPath(const std::string& linuxPath);
std::wstring BootDllPath();
std::wstring ProgramDir();

// Loads the DLL by path and calls one of its exports (DllRegisterServer, ...).
HRESULT CallServerExport(const char* name);

class ComApartment {
 public:
  explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) : m_hr(CoInitializeEx(nullptr, model)) {}
  ~ComApartment() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT Hr() const { return m_hr; }

 private:
  HRESULT m_hr;
};

// The messages of the run as the page gets them, in order of arrival.
struct PageEvent {
  std::string name;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// A message-only window answering the run's two questions like the progress page does.
class RecordingPage {
 public:
  RecordingPage();
  ~RecordingPage();
  RecordingPage(const RecordingPage&) = delete;
  RecordingPage& operator=(const RecordingPage&) = delete;

  HWND Window() const { return m_window; }

  // Answers to the questions; null answers stand for "none".
  const wchar_t* deviceName = nullptr;
  const castorel::FirmwareView* firmware = nullptr;

  std::vector<PageEvent> events;

  // Starts ProgrammingThreadProc on this window, pumps messages until PROGRAMMING_DONE has
  // arrived and the thread has ended; returns the thread's exit code. Fails the test (and
  // returns 0xDEAD) when that takes longer than `limit`.
  DWORD RunProgrammingThread(std::chrono::seconds limit = std::chrono::seconds(60));

  std::vector<std::string> EventNames() const;
  // A send can overtake an earlier post, so the run's questions (sent) and its notices
  // (posted) each keep their own order, but not one relative to the other.
  std::vector<std::string> QuestionNames() const;
  std::vector<const PageEvent*> Notices() const;
  const PageEvent* Find(const std::string& name) const;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);

  HWND m_window = nullptr;
  bool m_done = false;
};

}  // namespace bootlib_test
