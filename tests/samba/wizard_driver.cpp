// Walks Castorel.exe through the firmware update wizard, as a user would, and checks what it
// shows. Run from the fixture folder that holds Castorel.exe (by wizard_e2e.sh):
//
//   wizard_driver --model 640|680 [--version V] [--device NAME] [--chip-id HEX] [--handoff DIR]
//                 [--no-image] RUN...
//
// Each RUN is one wizard run in the same program session, in order:
//   update            a whole update: wait page, progress page, bar to 100, finish page, "Done"
//   update-cancel     the same, pressing Cancel and the close box while the run lasts
//   error=TEXT        "&Start" ends in exactly one message box whose whole text is TEXT, then
//                     the wizard closes; TEXT may list alternatives separated by '|'.
//   library-error     the wait page's poll fails: exactly one box, then the wizard closes
//   cancel-wait       no device turns up; Cancel closes the wizard without a box
//   page-messages     without "&Start", the driver posts the run's notices to the progress page
//                     itself: steps, a chip ID, then a failed completion with a 64-bit wParam
// With --no-image, the program's start shows exactly "Cannot open firmware file\n" before its
// main window.
// With --handoff, before every run after the first the driver creates DIR\ready-N and waits
// for DIR\go-N, so the calling script can change the device between runs. With --snapshots,
// it does the same at each page of an update (DIR\<n-page>.ready, then DIR\<n-page>.go), so a
// script can take a picture of the screen.
// Exit code 0 when every check held, 1 otherwise.

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/driver/ui_driver.h"

using castorel::ui::Ascii;
using castorel::ui::Ask;
using castorel::ui::ClassName;
using castorel::ui::Click;
using castorel::ui::FindControl;
using castorel::ui::MessageBoxSeen;
using castorel::ui::Program;
using castorel::ui::WaitFor;
using castorel::ui::WindowText;
using Milliseconds = castorel::ui::Milliseconds;

namespace {

constexpr int kUpdateFirmwareButton = 1002;
constexpr int kModelVI640 = 1008;
constexpr int kModelVI680 = 1009;
constexpr int kWarningText = 1005;
constexpr int kWinSelHint = 1016;
constexpr int kFirmwareVersion = 1010;
constexpr int kTargetDevice = 1011;
constexpr int kProgressBar = 1012;
constexpr int kStartButton = 1013;
constexpr int kChipId = 1014;
constexpr int kUpdatedText = 1015;
constexpr int kProgressPageIndex = 1;
constexpr int kBackButton = 0x3023;
constexpr int kNextButton = 0x3024;
constexpr int kFinishButton = 0x3025;

const std::wstring kKeysText =
    L"For models with firmware version 2.8.0 or later, switch on the unit while pressing WinSel keys 1 and 3.";
const std::wstring kLibraryErrorTail =
    L"\"\rCannot load bootloader library.\rPlease reinstall application and try again";

// A check that does not hold ends the driver with exit code 1.
struct CheckFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Require(bool condition, const std::string& what) {
  if (!condition) throw CheckFailed(what);
}

void Log(const std::string& line) {
  std::printf("wizard_driver: %s\n", line.c_str());
  std::fflush(stdout);
}

enum class PageKind { None, Wait, Progress, Finish };

struct Options {
  int model = 0x640;
  std::wstring version;
  std::wstring device;
  std::wstring chipId;
  std::wstring handoff;
  std::wstring snapshots;
  bool noImage = false;
  std::vector<std::wstring> runs;
};

// Lets the calling script act at a point of the run: DIR\<name>.ready, then wait for DIR\<name>.go.
void Rendezvous(const std::wstring& dir, const std::wstring& name) {
  const std::wstring ready = dir + L"\\" + name + L".ready";
  const std::wstring go = dir + L"\\" + name + L".go";
  HANDLE file = ::CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  Require(file != INVALID_HANDLE_VALUE, "the rendezvous file can be written");
  ::CloseHandle(file);
  Require(WaitFor([&] { return ::GetFileAttributesW(go.c_str()) != INVALID_FILE_ATTRIBUTES; }, Milliseconds(60000)),
          "the script answers at " + Ascii(name));
}

std::wstring SystemText(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

class CastorelSession {
 public:
  explicit CastorelSession(const Options& options) : m_options(options) {
    m_getDeviceName = castorel::ui::RegisteredMessage(L"GET_DEVICE_NAME");
  }

  // The program runs from the current folder, which holds it and its data.
  void Start() {
    const std::filesystem::path folder = std::filesystem::current_path();
    m_program.emplace(Program::Launch(folder / L"Castorel.exe", folder));
    AnswerModelQuestion();
    if (m_options.noImage) ExpectNoImageBox();
    Require(WaitFor([&] { return FindFrame(); }, Milliseconds(20000)), "the main window shows");
    m_view = ::GetParent(FindControl(m_frame, kUpdateFirmwareButton));
    Log("main window up");
  }

  void Close() {
    ::PostMessageW(m_frame, WM_CLOSE, 0, 0);
    Require(m_program->WaitForExit(Milliseconds(15000)).has_value(), "Castorel.exe ends after closing");
  }

  void RunUpdate(bool tryCancel) {
    OpenWizardAtWaitPage();
    HWND page = WaitForPage(PageKind::Progress, Milliseconds(15000), "the wait page moves on to the progress page");
    CheckProgressPageFields(page);
    HWND bar = ::GetDlgItem(page, kProgressBar);
    HWND start = ::GetDlgItem(page, kStartButton);
    Require(Ask(bar, PBM_GETPOS) == 0, "the bar starts at 0");
    Require(::IsWindowEnabled(start), "\"&Start\" is enabled before the run");
    Snapshot(L"2-progress-page");

    Click(start);
    bool pictured = false;
    int last = 0;
    bool sawRunning = false;
    bool triedCancel = false;
    const bool finished = WaitFor(
        [&] {
          RequireNoMessageBox("during a successful run");
          if (CurrentPageKind() == PageKind::Finish) return true;
          const std::optional<LRESULT> answer = Ask(bar, PBM_GETPOS);
          Require(answer.has_value(), "the progress bar answers");
          const int position = static_cast<int>(*answer);
          Require(position >= last, "the bar never moves back");
          last = position;
          if (!::IsWindowEnabled(start) && position < 100) {
            sawRunning = true;
            if (!pictured && position >= 30) {
              Snapshot(L"3-programming");
              pictured = true;
            }
            if (tryCancel && !triedCancel) {
              TryCancelWhileRunning(page);
              triedCancel = true;
            }
          }
          return false;
        },
        Milliseconds(120000));
    Require(finished, "the wizard reaches the finish page");
    if (tryCancel) Require(triedCancel, "Cancel could be tried while the run lasted");
    Log("run seen in progress: " + std::string(sawRunning ? "yes" : "no") + ", last sampled position " +
        std::to_string(last));
    Require(Ask(bar, PBM_GETPOS) == 100, "the bar ends at 100");
    CheckFinishPage();
    if (!m_options.chipId.empty()) {
      // The progress page stays in the sheet, hidden, once the wizard has moved on.
      HWND progressPage = reinterpret_cast<HWND>(Ask(m_sheet, PSM_INDEXTOHWND, kProgressPageIndex).value_or(0));
      const std::wstring chipId = WindowText(::GetDlgItem(progressPage, kChipId));
      Require(chipId == m_options.chipId,
              "the chip ID field shows " + Ascii(m_options.chipId) + ", not \"" + Ascii(chipId) + "\"");
    }
    Snapshot(L"4-finish-page");

    Click(SheetButton(kFinishButton));
    RequireWizardClosed("\"Done\"");
    RequireNoBoxFor(Milliseconds(500), "after \"Done\"");
  }

  // The notices a run posts, handled by the page exactly as they come: the bar in unsigned
  // 32-bit arithmetic, the chip ID in upper-case hexadecimal, both error numbers as 32-bit values.
  void RunPageMessages() {
    OpenWizardAtWaitPage();
    HWND page = WaitForPage(PageKind::Progress, Milliseconds(15000), "the wait page moves on to the progress page");
    HWND bar = ::GetDlgItem(page, kProgressBar);
    const UINT programStep = castorel::ui::RegisteredMessage(L"PROGRAM_STEP");
    ::PostMessageW(page, programStep, 1, 3);
    Require(WaitFor([&] { return Ask(bar, PBM_GETPOS) == LRESULT{33}; }, Milliseconds(2000)),
            "1 of 3 bytes puts the bar at 33");
    ::PostMessageW(page, programStep, 3, 3);
    Require(WaitFor([&] { return Ask(bar, PBM_GETPOS) == LRESULT{100}; }, Milliseconds(2000)),
            "3 of 3 bytes puts the bar at 100");
    ::PostMessageW(page, castorel::ui::RegisteredMessage(L"SET_CHIP_ID"), 0x27000A40, 0);
    HWND chipField = ::GetDlgItem(page, kChipId);
    Require(WaitFor([&] { return WindowText(chipField) == L"27000A40"; }, Milliseconds(2000)),
            "SET_CHIP_ID shows 27000A40, not \"" + Ascii(WindowText(chipField)) + "\"");
    Require(::IsWindow(m_sheet) && CurrentPage() == page, "the notices leave the wizard on the progress page");
    // Result -1 and E_OUTOFMEMORY, both sign-extended to the machine word as a 64-bit sender has them.
    ::PostMessageW(page, castorel::ui::RegisteredMessage(L"PROGRAMMING_DONE"), static_cast<WPARAM>(INT_PTR{-1}),
                   static_cast<LPARAM>(static_cast<LONG>(0x8007000E)));
    ExpectOneBoxThenClosed(L"Programming error: 0xFFFFFFFF, 0x8007000E", Milliseconds(5000));
  }

  void RunProgrammingError(const std::wstring& expected) {
    OpenWizardAtWaitPage();
    HWND page = WaitForPage(PageKind::Progress, Milliseconds(15000), "the wait page moves on to the progress page");
    CheckProgressPageFields(page);
    Click(::GetDlgItem(page, kStartButton));
    ExpectOneBoxThenClosed(expected, Milliseconds(120000));
  }

  void RunLibraryError() {
    Click(FindControl(m_frame, kUpdateFirmwareButton));
    Require(WaitFor([&] { return FindSheet(); }, Milliseconds(10000)), "the wizard opens");
    // The class is not registered; where the system has no text for that, its number shows.
    std::wstring comText = SystemText(REGDB_E_CLASSNOTREG);
    if (comText.empty()) comText = L"Unknown error 0x80040154";
    const std::wstring expected = L"Error \"" + comText + kLibraryErrorTail;
    ExpectOneBoxThenClosed(expected, Milliseconds(10000));
  }

  void RunCancelWhileWaiting() {
    OpenWizardAtWaitPage();
    // Several polls find nothing: the page stays, asks nothing of the user and tells the view nothing.
    std::this_thread::sleep_for(Milliseconds(1600));
    Require(CurrentPageKind() == PageKind::Wait, "the wait page stays while no device shows up");
    RequireNoMessageBox("while waiting");
    Require(Ask(m_view, m_getDeviceName) == 0, "no device name reaches the main view while waiting");
    Click(SheetButton(IDCANCEL));
    RequireWizardClosed("Cancel on the wait page");
    RequireNoBoxFor(Milliseconds(1000), "after Cancel on the wait page");
    Require(Ask(m_view, m_getDeviceName) == 0, "Cancel on the wait page leaves the main view's device name empty");
  }

  bool Exited() const { return !m_program->Running(); }

 private:
  void Snapshot(const wchar_t* name) {
    if (!m_options.snapshots.empty()) Rendezvous(m_options.snapshots, name);
  }

  void AnswerModelQuestion() {
    HWND dialog = m_program->WaitForDialog(L"Select your NUVRA VI type", Milliseconds(20000));
    Require(dialog != nullptr, "the model question shows");
    HWND radio = ::GetDlgItem(dialog, m_options.model == 0x680 ? kModelVI680 : kModelVI640);
    Ask(radio, BM_CLICK);
    Click(::GetDlgItem(dialog, IDOK));
  }

  bool FindFrame() {
    for (HWND w : m_program->TopLevelWindows()) {
      if (::IsWindowVisible(w) && ClassName(w) != L"#32770" && FindControl(w, kUpdateFirmwareButton)) {
        m_frame = w;
        return true;
      }
    }
    return false;
  }

  bool FindSheet() {
    m_sheet = nullptr;
    for (HWND w : m_program->TopLevelWindows()) {
      if (ClassName(w) == L"#32770" && ::GetDlgItem(w, kNextButton)) m_sheet = w;
    }
    return m_sheet != nullptr;
  }

  // Any caption: a box captioned wrongly must not pass unseen.
  std::vector<MessageBoxSeen> MessageBoxes() const { return m_program->MessageBoxesOfAnyCaption(); }

  void RequireNoMessageBox(const std::string& when) {
    const std::vector<MessageBoxSeen> boxes = MessageBoxes();
    if (!boxes.empty()) Require(false, "no message box " + when + ", but one says: " + Ascii(boxes[0].text));
  }

  void RequireNoBoxFor(Milliseconds span, const std::string& when) {
    WaitFor(
        [&] {
          RequireNoMessageBox(when);
          return false;
        },
        span);
  }

  HWND SheetButton(int id) const { return ::GetDlgItem(m_sheet, id); }

  HWND CurrentPage() const {
    return m_sheet ? reinterpret_cast<HWND>(Ask(m_sheet, PSM_GETCURRENTPAGEHWND).value_or(0)) : nullptr;
  }

  PageKind CurrentPageKind() const {
    HWND page = CurrentPage();
    if (!page) return PageKind::None;
    if (::GetDlgItem(page, kWarningText)) return PageKind::Wait;
    if (::GetDlgItem(page, kStartButton)) return PageKind::Progress;
    if (::GetDlgItem(page, kUpdatedText)) return PageKind::Finish;
    return PageKind::None;
  }

  HWND WaitForPage(PageKind kind, Milliseconds limit, const std::string& what) {
    Require(WaitFor(
                [&] {
                  RequireNoMessageBox("before " + what);
                  return CurrentPageKind() == kind;
                },
                limit),
            what);
    return CurrentPage();
  }

  // Every run begins on a freshly made wait page with Back and Next unavailable.
  void OpenWizardAtWaitPage() {
    Require(::IsWindowEnabled(m_frame), "the main window is enabled before the wizard");
    Click(FindControl(m_frame, kUpdateFirmwareButton));
    Require(WaitFor([&] { return FindSheet(); }, Milliseconds(10000)), "the wizard opens");
    HWND page = WaitForPage(PageKind::Wait, Milliseconds(5000), "the wizard starts at the wait page");
    Require(WindowText(::GetDlgItem(page, kWarningText)) == L"Warning", "the warning label reads \"Warning\"");
    Require(WindowText(::GetDlgItem(page, kWinSelHint)) == kKeysText, "the WinSel hint is in place");
    Require(!::IsWindowEnabled(m_frame), "the main window is disabled while the wizard runs");
    Snapshot(L"1-wait-page");
    // The page may already have moved on when a device is present from the start.
    if (CurrentPageKind() == PageKind::Wait) {
      Require(WaitFor(
                  [&] {
                    return CurrentPageKind() != PageKind::Wait || (!::IsWindowEnabled(SheetButton(kBackButton)) &&
                                                                   !::IsWindowEnabled(SheetButton(kNextButton)));
                  },
                  Milliseconds(2000)),
              "Back and Next are unavailable on the wait page");
    }
  }

  void CheckProgressPageFields(HWND page) {
    const std::wstring device = WindowText(::GetDlgItem(page, kTargetDevice));
    const std::wstring version = WindowText(::GetDlgItem(page, kFirmwareVersion));
    Log("progress page: device \"" + Ascii(device) + "\", version \"" + Ascii(version) + "\"");
    if (!m_options.device.empty())
      Require(device == m_options.device, "the target device field shows the device found");
    if (!m_options.version.empty())
      Require(version == m_options.version, "the firmware version field shows the image's version");
  }

  void TryCancelWhileRunning(HWND page) {
    Click(SheetButton(IDCANCEL));
    ::PostMessageW(m_sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
    std::this_thread::sleep_for(Milliseconds(300));
    Require(::IsWindow(m_sheet), "Cancel and the close box do not end the wizard while the run lasts");
    Require(CurrentPage() == page || CurrentPageKind() == PageKind::Finish, "the wizard stays on the progress page");
    Log("Cancel and close refused during the run");
  }

  void CheckFinishPage() {
    HWND page = CurrentPage();
    Require(WindowText(::GetDlgItem(page, kUpdatedText)) == L"Your device has been updated!!", "the finish text");
    HWND done = SheetButton(kFinishButton);
    // The buttons are set by a posted message: give it a moment to arrive.
    const bool settled = WaitFor(
        [&] {
          return ::IsWindowVisible(done) && ::IsWindowEnabled(done) && !::IsWindowVisible(SheetButton(IDCANCEL)) &&
                 !::IsWindowVisible(SheetButton(kBackButton)) && !::IsWindowVisible(SheetButton(kNextButton));
        },
        Milliseconds(2000));
    Log("finish page: Done " + std::string(::IsWindowVisible(done) ? "visible" : "hidden") + ", Back " +
        (::IsWindowVisible(SheetButton(kBackButton)) ? "visible" : "hidden") + ", Next " +
        (::IsWindowVisible(SheetButton(kNextButton)) ? "visible" : "hidden") + ", Cancel " +
        (::IsWindowVisible(SheetButton(IDCANCEL)) ? "visible" : "hidden"));
    Require(settled, "the finish page offers only an enabled \"Done\" (Back, Next and Cancel hidden)");
    Require(WindowText(done) == L"Done", "the Finish button reads \"Done\"");
  }

  void RequireWizardClosed(const std::string& after) {
    HWND sheet = m_sheet;
    Require(WaitFor([&] { return !::IsWindow(sheet); }, Milliseconds(5000)), "the wizard closes after " + after);
    m_sheet = nullptr;
    Require(WaitFor([&] { return ::IsWindowEnabled(m_frame) != FALSE; }, Milliseconds(2000)),
            "the main window is enabled again after " + after);
  }

  // The start-up message for a model without an image, exactly, its line feed included.
  void ExpectNoImageBox() {
    std::vector<MessageBoxSeen> boxes;
    Require(WaitFor(
                [&] {
                  boxes = MessageBoxes();
                  return !boxes.empty();
                },
                Milliseconds(20000)),
            "the missing image is reported at start");
    const std::wstring text = boxes[0].text;
    Log("message box: \"" + Ascii(text) + "\"");
    Require(text == L"Cannot open firmware file\n", "the box reads exactly \"Cannot open firmware file\\n\"");
    Require(m_program->Dismiss(boxes[0]), "the box goes on OK");
  }

  // The box's whole text is exactly one of the alternatives in expected.
  void ExpectOneBoxThenClosed(const std::wstring& expected, Milliseconds limit) {
    std::vector<MessageBoxSeen> boxes;
    Require(WaitFor(
                [&] {
                  boxes = MessageBoxes();
                  return !boxes.empty();
                },
                limit),
            "a message box shows");
    std::this_thread::sleep_for(Milliseconds(300));
    boxes = MessageBoxes();
    Require(boxes.size() == 1, "exactly one message box at a time");
    const std::wstring text = boxes[0].text;
    Log("message box: \"" + Ascii(text) + "\", caption \"" + Ascii(WindowText(boxes[0].window)) + "\"");
    bool matches = false;
    for (size_t begin = 0; begin <= expected.size();) {
      const size_t end = std::min(expected.find(L'|', begin), expected.size());
      if (text == expected.substr(begin, end - begin)) matches = true;
      begin = end + 1;
    }
    Require(matches, "the message reads exactly \"" + Ascii(expected) + "\"");
    Require(WindowText(boxes[0].window) == L"Castorel", "the box is captioned \"Castorel\"");
    Require(m_program->Dismiss(boxes[0]), "the box goes on OK");
    RequireWizardClosed("the error box");
    RequireNoBoxFor(Milliseconds(1500), "after the error box");
  }

  const Options& m_options;
  std::optional<Program> m_program;
  HWND m_frame = nullptr;
  HWND m_view = nullptr;
  HWND m_sheet = nullptr;
  UINT m_getDeviceName = 0;
};

void Handoff(const std::wstring& dir, size_t run) {
  Log("waiting for the script before run " + std::to_string(run));
  Rendezvous(dir, L"run-" + std::to_wstring(run));
}

Options ParseOptions(int argc, wchar_t** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const auto value = [&]() -> std::wstring {
      Require(i + 1 < argc, "a value after " + Ascii(arg));
      return argv[++i];
    };
    if (arg == L"--model")
      options.model = value() == L"680" ? 0x680 : 0x640;
    else if (arg == L"--version")
      options.version = value();
    else if (arg == L"--device")
      options.device = value();
    else if (arg == L"--chip-id")
      options.chipId = value();
    else if (arg == L"--handoff")
      options.handoff = value();
    else if (arg == L"--snapshots")
      options.snapshots = value();
    else if (arg == L"--no-image")
      options.noImage = true;
    else
      options.runs.push_back(arg);
  }
  Require(!options.runs.empty(), "at least one run to drive");
  return options;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    CastorelSession session(options);
    session.Start();
    for (size_t i = 0; i < options.runs.size(); ++i) {
      const std::wstring& run = options.runs[i];
      if (i > 0 && !options.handoff.empty()) Handoff(options.handoff, i);
      Log("run " + std::to_string(i) + ": " + Ascii(run));
      if (run == L"update")
        session.RunUpdate(false);
      else if (run == L"update-cancel")
        session.RunUpdate(true);
      else if (run == L"library-error")
        session.RunLibraryError();
      else if (run == L"cancel-wait")
        session.RunCancelWhileWaiting();
      else if (run == L"page-messages")
        session.RunPageMessages();
      else if (run.rfind(L"error=", 0) == 0)
        session.RunProgrammingError(run.substr(6));
      else
        Require(false, "a known run kind: " + Ascii(run));
      Require(!session.Exited(), "Castorel.exe is still running after the wizard");
    }
    session.Close();
    Log("PASSED");
    return 0;
  } catch (const std::exception& failed) {
    Log("FAILED: " + std::string(failed.what()));
    return 1;
  }
}
