// The framework's data exchange, its message boundary and the wizard sheet, with real
// windows in this thread.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/data_exchange.h"
#include "framework/dialog.h"
#include "framework/message_boundary.h"
#include "framework/property_sheet.h"
#include "framework/win_app.h"
#include "framework/window_placement.h"
#include "test_resources.h"
#include "ui_helpers.h"

namespace {

// One application object serves every test here. At namespace scope it is constructed before main
// starts the tests and outlives every dialog they open.
class TestApp : public CWinApp {};
TestApp g_app;

class FrameworkTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each one, so whatever it sets up is
  // shared by all of them.
  static void SetUpTestSuite() { g_app.InitInstance(); }
};

// --- data exchange ------------------------------------------------------------------------

class ExchangeDialog : public CDialog {
 public:
  // All tests that exchange data or open a plain dialog use the same template. Members set before
  // DoModal are the starting values, and those read after it are the result.
  ExchangeDialog() : CDialog(IDD_TEST_EXCHANGE) {}

  int m_radio = 0;
  int m_comboIndex = 0;
  std::wstring m_text;
  CComboBox m_combo;
  // What the controls showed right after initialisation.
  int m_shownRadio[3] = {};
  // -2 is neither an index nor the -1 of an empty selection, so an initialisation that never ran
  // cannot pass for a real answer.
  int m_shownComboIndex = -2;
  std::wstring m_shownText;
  // Runs once from the modal loop after initialisation. Nothing else in this class closes the
  // dialog, so the action has to end it.
  std::function<void(ExchangeDialog&)> m_userAction;

 protected:
  // One list serves both directions: at the start members go into the controls, on OK or
  // UpdateData(TRUE) the controls are read back. m_combo is attached here, which is what lets the
  // tests call it directly.
  void DoDataExchange(CDataExchange& dx) override {
    DDX_Control(dx, IDC_COMBO, m_combo);
    // Only the group's first button is named. The member is the position of the marked button in
    // the group: B marked is 1, none marked is -1.
    DDX_Radio(dx, IDC_RADIO_A, m_radio);
    DDX_CBIndex(dx, IDC_COMBO, m_comboIndex);
    DDX_Text(dx, IDC_EDIT, m_text);
  }
  BOOL OnInitDialog() override {
    // The entries must be in place before the base class fills the controls, since index 2 cannot
    // be selected in an empty list. They go in by control number because m_combo is not attached
    // yet.
    for (const wchar_t* entry : {L"zero", L"one", L"two"})
      ::SendDlgItemMessageW(m_hWnd, IDC_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    CDialog::OnInitDialog();
    // Counts on the three radio numbers being consecutive, 300 to 302.
    for (int i = 0; i < 3; ++i)
      m_shownRadio[i] = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_RADIO_A + i, BM_GETCHECK, 0, 0));
    m_shownComboIndex = m_combo.GetCurSel();
    wchar_t text[64] = {};
    ::GetDlgItemTextW(m_hWnd, IDC_EDIT, text, 64);
    m_shownText = text;
    // Postponed by a timer so that the action meets a fully initialised dialog in its modal loop.
    // It captures this, so the dialog object must live until the step has run.
    if (m_userAction) RunLater([this] { m_userAction(*this); });
    return TRUE;
  }
};

// BM_SETCHECK changes this one button and leaves its neighbours alone, unlike a user's click. To
// move a mark, clear the old button as well, or two in the group are marked.
void Check(HWND dialog, int id, int state) {
  ::SendDlgItemMessageW(dialog, id, BM_SETCHECK, static_cast<WPARAM>(state), 0);
}

// Every member starts with a value that differs from the one the action leaves behind (1 to 2, 2
// to 0, "before" to "after"), so a direction that did nothing would show.
TEST_F(FrameworkTest, DataExchangeFillsControlsAndReadsThemBackOnOk) {
  ExchangeDialog dialog;
  dialog.m_radio = 1;
  dialog.m_comboIndex = 2;
  dialog.m_text = L"before";
  dialog.m_userAction = [](ExchangeDialog& d) {
    Check(d.m_hWnd, IDC_RADIO_B, BST_UNCHECKED);
    Check(d.m_hWnd, IDC_RADIO_C, BST_CHECKED);
    Check(d.m_hWnd, IDC_AFTER_GROUP, BST_CHECKED);  // outside the group: must not count
    d.m_combo.SetCurSel(0);
    ::SetDlgItemTextW(d.m_hWnd, IDC_EDIT, L"after");
    ::PostMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_shownRadio[0], BST_UNCHECKED);
  EXPECT_EQ(dialog.m_shownRadio[1], BST_CHECKED);
  EXPECT_EQ(dialog.m_shownRadio[2], BST_UNCHECKED);
  EXPECT_EQ(dialog.m_shownComboIndex, 2);
  EXPECT_EQ(dialog.m_shownText, L"before");
  EXPECT_EQ(dialog.m_radio, 2);
  EXPECT_EQ(dialog.m_comboIndex, 0);
  EXPECT_EQ(dialog.m_text, L"after");
  EXPECT_EQ(dialog.m_hWnd, nullptr);  // detached when its window went
}

// The first dialog clears the mark and cancels, and its member keeps 0. The second does the same
// but reads the controls before it cancels.
TEST_F(FrameworkTest, RadioGroupWithNothingMarkedReadsMinusOneAndCancelKeepsMembers) {
  ExchangeDialog dialog;
  dialog.m_radio = 0;
  dialog.m_userAction = [](ExchangeDialog& d) {
    Check(d.m_hWnd, IDC_RADIO_A, BST_UNCHECKED);
    ::SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_radio, 0);  // Cancel reads nothing back

  ExchangeDialog none;
  none.m_userAction = [](ExchangeDialog& d) {
    Check(d.m_hWnd, IDC_RADIO_A, BST_UNCHECKED);
    // Reads the controls while the dialog stays open. The -1 checked below comes from this call,
    // and the Cancel after it does not restore the earlier 0.
    EXPECT_TRUE(d.UpdateData(TRUE));
    ::PostMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  };
  none.DoModal();
  EXPECT_EQ(none.m_radio, -1);
}

// --- message boundary ---------------------------------------------------------------------

TEST_F(FrameworkTest, ExceptionTextNamesTheFault) {
  // An exception_ptr can hold any thrown type, so standard exceptions, CUserError and a plain int
  // fit in one table.
  struct Case {
    std::exception_ptr error;
    std::wstring text;
  };
  // The argument errors and bad_alloc get fixed texts and their own wording is dropped. A
  // runtime_error keeps its wording, read as UTF-8: the bytes C3 A9 become the single character
  // U+00E9. The int carries no text and gets the general sentence.
  const std::vector<Case> cases = {
      {std::make_exception_ptr(std::out_of_range("index 3")), L"Encountered an improper argument."},
      {std::make_exception_ptr(std::invalid_argument("bad")), L"Encountered an improper argument."},
      {std::make_exception_ptr(std::bad_alloc()), L"Out of memory."},
      {std::make_exception_ptr(std::runtime_error("disk \xC3\xA9 full")), L"disk \u00E9 full"},
      {std::make_exception_ptr(CUserError(L"Shown as it stands")), L"Shown as it stands"},
      {std::make_exception_ptr(42), L"An unexpected error occurred."},
  };
  for (const Case& c : cases) EXPECT_EQ(ExceptionText(c.error), c.text);
}

class ThrowingDialog : public ExchangeDialog {
 public:
  // Stays 0 as long as the exception leaves the handler at the throw; a 1 would mean the handler
  // went on past it.
  int m_afterThrow = 0;
  int m_commandsSeen = 0;

 protected:
  BOOL OnCommand(UINT id, UINT, HWND) override {
    // FALSE leaves other commands, OK among them, to the dialog's usual handling.
    if (id != IDC_THROW) return FALSE;
    ++m_commandsSeen;
    std::vector<int> list;
    (void)list.at(3);  // out of range
    ++m_afterThrow;
    return TRUE;
  }
};

TEST_F(FrameworkTest, ExceptionInAHandlerShowsOneErrorBoxAndTheCommandEnds) {
  // Must be alive before the box opens: the box blocks inside SendMessage until the catcher's
  // timer, served by the box's own loop, dismisses it.
  MessageBoxCatcher boxes;
  ThrowingDialog dialog;
  dialog.m_userAction = [](ExchangeDialog& d) {
    ::SendMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_THROW, BN_CLICKED), 0);
    // The dialog carries on after the error: OK still ends it normally.
    ::PostMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_commandsSeen, 1);
  EXPECT_EQ(dialog.m_afterThrow, 0);
  // An assertion rather than an expectation, because the lines below index the first box.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, L"FrameworkTest");
  EXPECT_EQ(boxes.Boxes()[0].text, L"Encountered an improper argument.");
}

// --- wizard ---------------------------------------------------------------------------------

struct WizardLog {
  // Entries read "page:event". The pages of a sheet write to one list, so it also shows the order
  // between pages.
  std::vector<std::string> events;
};

class LoggingPage : public CPropertyPage {
 public:
  // The log is held by reference and must outlive the page, so the tests declare it first.
  LoggingPage(UINT id, std::string name, WizardLog& log) : CPropertyPage(id), m_name(std::move(name)), m_log(log) {}
  std::function<void(LoggingPage&)> m_onActive;
  // 0 lets the sheet go on to the next page, -1 keeps it on this one.
  LRESULT m_nextAnswer = 0;
  bool m_allowCancel = true;

 protected:
  BOOL OnSetActive() override {
    m_log.events.push_back(m_name + ":active");
    // Postponed so that the sheet finishes the activation before the step presses buttons or
    // closes it. It runs again on each activation.
    if (m_onActive) RunLater([this] { m_onActive(*this); });
    return CPropertyPage::OnSetActive();
  }
  BOOL OnKillActive() override {
    m_log.events.push_back(m_name + ":leave");
    return CPropertyPage::OnKillActive();
  }
  LRESULT OnWizardNext() override {
    m_log.events.push_back(m_name + ":next");
    return m_nextAnswer;
  }
  BOOL OnQueryCancel() override {
    m_log.events.push_back(m_name + (m_allowCancel ? ":cancel-allowed" : ":cancel-refused"));
    return m_allowCancel;
  }

 private:
  std::string m_name;
  WizardLog& m_log;
};

// The wizard's buttons are children of the sheet window, not of the page.
HWND Button(const CPropertyPage& page, int id) { return ::GetDlgItem(page.SheetWindow(), id); }
constexpr int kNextButton = 0x3024;

TEST_F(FrameworkTest, WizardWalksForwardAndFinishes) {
  WizardLog log;
  CPropertySheet sheet;
  LoggingPage one(IDD_TEST_PAGE1, "one", log), two(IDD_TEST_PAGE2, "two", log), three(IDD_TEST_PAGE3, "three", log);
  sheet.SetWizardMode();
  sheet.AddPage(one);
  sheet.AddPage(two);
  sheet.AddPage(three);
  bool nextWasEnabled = true;
  std::wstring finishText;
  // The button is looked at in a second step, once pending messages have been handled. PressButton
  // moves on although Next is disabled, which is why "one:next" is still expected.
  one.m_onActive = [&](LoggingPage& page) {
    page.Sheet()->SetWizardButtons(0);
    RunLater([&] {
      nextWasEnabled = ::IsWindowEnabled(Button(page, kNextButton)) != FALSE;
      page.Sheet()->PressButton(PSBTN_NEXT);
    });
  };
  two.m_nextAnswer = -1;  // the first Next is refused: the page stays
  // The first press logs "two:next" and is refused. The later step changes the answer to 0 and
  // presses again, giving the second "two:next" followed by "two:leave".
  two.m_onActive = [&](LoggingPage& page) {
    page.Sheet()->PressButton(PSBTN_NEXT);
    RunLater([&] {
      page.m_nextAnswer = 0;
      page.Sheet()->PressButton(PSBTN_NEXT);
    });
  };
  three.m_onActive = [&](LoggingPage& page) {
    page.Sheet()->SetFinishText(L"Done");
    wchar_t text[32] = {};
    ::GetWindowTextW(Button(page, 0x3025), text, 32);
    finishText = text;
    page.Sheet()->PressButton(PSBTN_FINISH);
  };
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // Exactly a wizard of page objects: no callback, help or Wizard97 flags.
  EXPECT_EQ(sheet.m_psh.dwFlags, static_cast<DWORD>(PSH_WIZARD | PSH_PROPSHEETPAGE));
  EXPECT_FALSE(nextWasEnabled);
  EXPECT_EQ(finishText, L"Done");
  const std::vector<std::string> expected = {"one:active", "one:next", "one:leave", "two:active",
                                             "two:next",   "two:next", "two:leave", "three:active"};
  // Only the first eight events are compared; what page three logs while finishing is left open.
  // The size check keeps the range below within the list.
  ASSERT_GE(log.events.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.events.begin(), log.events.begin() + expected.size()), expected);
}

TEST_F(FrameworkTest, RefusedCancelKeepsTheSheetAndEndDialogClosesItWithTheResult) {
  WizardLog log;
  CPropertySheet sheet;
  LoggingPage one(IDD_TEST_PAGE1, "one", log), two(IDD_TEST_PAGE2, "two", log);
  sheet.SetWizardMode();
  sheet.AddPage(one);
  sheet.AddPage(two);
  bool stillOpen = false;
  one.m_allowCancel = false;
  one.m_onActive = [&](LoggingPage& page) {
    ::PostMessageW(page.SheetWindow(), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    // 150 ms instead of the default 50 leaves the posted Cancel time to be refused before the
    // window is examined.
    RunLater(
        [&] {
          stillOpen = ::IsWindow(page.SheetWindow()) && ::IsWindowVisible(page.SheetWindow());
          // Has to come before EndDialog, which asks the page once more: the log expects
          // "one:cancel-allowed" from that call.
          page.m_allowCancel = true;
          page.Sheet()->EndDialog(IDABORT);
        },
        150);
  };
  EXPECT_EQ(sheet.DoModal(), IDABORT);
  EXPECT_TRUE(stillOpen);
  const std::vector<std::string> expected = {"one:active", "one:cancel-refused", "one:cancel-allowed"};
  EXPECT_EQ(log.events, expected);
}

// --- placement ----------------------------------------------------------------------------

POINT Centre(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// The work area is the monitor without the taskbar. The nearest monitor is taken, so a window
// lying off screen still gets one. GetMonitorInfoW fails unless cbSize is set first.
RECT WorkAreaOf(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

// One pixel of slack covers integer halving: on an owner from 40 to 740 (centre 390), a dialog 301
// wide placed at 239 ends at 540 and its centre comes out as 389.
void ExpectCentredOn(const RECT& shown, const RECT& area) {
  EXPECT_NEAR(Centre(shown).x, Centre(area).x, 1);
  EXPECT_NEAR(Centre(shown).y, Centre(area).y, 1);
}

// A visible top-level window away from the screen's centre, to own what is placed.
class OwnerWindow {
 public:
  OwnerWindow(int x, int y, int width, int height)
      : m_hWnd(::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height, nullptr,
                                 nullptr, ::GetModuleHandleW(nullptr), nullptr)) {}
  ~OwnerWindow() { ::DestroyWindow(m_hWnd); }
  // A copy would destroy the same window a second time.
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND m_hWnd;
};

// Records where it was shown; optionally moves itself during initialisation.
class PlacedDialog : public CDialog {
 public:
  explicit PlacedDialog(HWND owner) : CDialog(IDD_TEST_EXCHANGE, owner) {}
  // Empty means the dialog does not place itself.
  std::optional<POINT> m_moveTo;
  RECT m_shown{};
  HWND m_owner = nullptr;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The two flags make the call ignore the zero size and the null insert-after window, so only
    // the position changes.
    if (m_moveTo) ::SetWindowPos(m_hWnd, nullptr, m_moveTo->x, m_moveTo->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Measured from the modal loop, after any placing that follows OnInitDialog; the step then
    // closes the dialog itself.
    RunLater([this] {
      ::GetWindowRect(m_hWnd, &m_shown);
      m_owner = ::GetWindow(m_hWnd, GW_OWNER);
      EndDialog(IDCANCEL);
    });
    return TRUE;
  }
};

TEST_F(FrameworkTest, ADialogNobodyPlacedOpensCentredOnItsOwnerOrTheScreen) {
  // Its centre is (390, 280), far enough from the middle of an ordinary screen to tell the two
  // kinds of centring apart.
  OwnerWindow owner(40, 30, 700, 500);
  RECT ownerRect{};
  ::GetWindowRect(owner.m_hWnd, &ownerRect);
  PlacedDialog owned(owner.m_hWnd);
  owned.DoModal();
  ASSERT_EQ(owned.m_owner, owner.m_hWnd);
  ExpectCentredOn(owned.m_shown, ownerRect);

  // No owner, as a question asked before the main window exists.
  PlacedDialog alone(nullptr);
  alone.DoModal();
  ASSERT_EQ(alone.m_owner, nullptr);
  ExpectCentredOn(alone.m_shown, WorkAreaOf(owner.m_hWnd));

  // An owner that is not shown gives no sensible centre: the screen's is taken.
  ::ShowWindow(owner.m_hWnd, SW_HIDE);
  PlacedDialog hiddenOwner(owner.m_hWnd);
  hiddenOwner.DoModal();
  ExpectCentredOn(hiddenOwner.m_shown, WorkAreaOf(owner.m_hWnd));
}

TEST_F(FrameworkTest, ADialogThatPlacesItselfStaysWhereItWasPut) {
  OwnerWindow owner(40, 30, 700, 500);
  PlacedDialog dialog(owner.m_hWnd);
  // A position that centring would hardly produce, so finding it unchanged shows that the dialog's
  // own move was respected.
  dialog.m_moveTo = POINT{13, 17};
  dialog.DoModal();
  EXPECT_EQ(dialog.m_shown.left, 13);
  EXPECT_EQ(dialog.m_shown.top, 17);
}

TEST_F(FrameworkTest, CentringKeepsTheWindowInsideTheWorkArea) {
  // An owner hanging off the top-left corner: centred on it, the window would start off screen.
  OwnerWindow owner(-300, -250, 400, 300);
  // The owner spans -300 to 100 and -250 to 50, centre (-100, -100). Centring 500 by 400 on it
  // would give (-350, -300), which has to be pulled back to the work area's corner.
  OwnerWindow placed(0, 0, 500, 400);
  CenterWindow(placed.m_hWnd, owner.m_hWnd);
  RECT rect{};
  ::GetWindowRect(placed.m_hWnd, &rect);
  const RECT work = WorkAreaOf(placed.m_hWnd);
  EXPECT_EQ(rect.left, work.left);
  EXPECT_EQ(rect.top, work.top);
}

TEST_F(FrameworkTest, AWizardOpensCentredOnItsOwner) {
  OwnerWindow owner(60, 40, 760, 560);
  RECT ownerRect{};
  ::GetWindowRect(owner.m_hWnd, &ownerRect);
  WizardLog log;
  CPropertySheet sheet;
  // The owner must be set before DoModal, which creates the sheet window.
  sheet.m_psh.hwndParent = owner.m_hWnd;
  LoggingPage one(IDD_TEST_PAGE1, "one", log);
  sheet.SetWizardMode();
  sheet.AddPage(one);
  RECT shown{};
  one.m_onActive = [&](LoggingPage& page) {
    ::GetWindowRect(page.SheetWindow(), &shown);
    page.Sheet()->EndDialog(IDCANCEL);
  };
  sheet.DoModal();
  ExpectCentredOn(shown, ownerRect);
}

}  // namespace
