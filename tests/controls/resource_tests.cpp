// The program's resources as linked into an executable: dialog templates field by field,
// strings, menu, accelerators, pictures and manifest.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/controls/dialog_template.h"

namespace {

// Predefined window class numbers that a dialog template stores in place of a class name. Each
// must equal the ordinal in the resource, so they are fixed by Windows and are not free to
// renumber.
constexpr WORD kButton = 0x0080;
constexpr WORD kEdit = 0x0081;
constexpr WORD kStatic = 0x0082;
constexpr WORD kComboBox = 0x0085;
// Fills textOrdinal for controls that carry a string. The field is compared only when text is
// null, so this value never reaches an expectation.
constexpr int kNoOrdinal = -1;

// One control as the template should hold it. A non-null text demands a string title and no
// ordinal, and a null text demands the number in textOrdinal. An id of -1 marks a control that
// cannot be looked up by id, because several in one dialog may share it. Position and size are in
// dialog units, as the template stores them, not pixels.
struct ExpectedItem {
  int id;
  WORD classOrdinal;  // 0: a class name, kProgressClass
  DWORD style;
  const wchar_t* text;
  int textOrdinal;  // resource number shown by icon and picture controls
  short x, y, cx, cy;
};

// One dialog template as it should be linked in. The items stand in template order, because the
// field test compares them by index, and that order also sets the tab and group order that the
// runtime test relies on.
struct ExpectedDialog {
  int id;
  const wchar_t* caption;
  WORD pointSize;
  const wchar_t* face;
  BYTE charset;
  DWORD style;
  short cx, cy;
  std::vector<ExpectedItem> items;
};

// The table both template tests walk. It is a function-local static, built on the first call and
// then shared by reference, so a new row is picked up by the field comparison and by the creation
// test alike. Control ids need to be unique only within a dialog: 1014 is a static text in the
// about box and an edit box on the progress page.
const std::vector<ExpectedDialog>& ExpectedDialogs() {
  static const std::vector<ExpectedDialog> dialogs = {
      {IDD_ABOUTBOX,
       L"About Castorel",
       8,
       L"MS Shell Dlg",
       1,
       0x80C800C8,
       244,
       57,
       {{1014, kStatic, 0x50020080, L"Castorel Version 3.0.0.0", kNoOrdinal, 7, 8, 230, 42},
        {1, kButton, 0x50030001, L"OK", kNoOrdinal, 187, 7, 50, 16},
        {-1, kStatic, 0x50020000, L"Copyright (C) 2025 Velkora", kNoOrdinal, 66, 25, 119, 8},
        {-1, kStatic, 0x50000003, nullptr, 128, 18, 23, 21, 20}}},
      {IDD_CASTOREL_FORM,
       L"",
       8,
       L"MS Shell Dlg",
       1,
       0x40000048,
       490,
       193,
       {{1000, kStatic, 0x50000A0E, nullptr, 133, 7, 7, 476, 110},
        {1001, kButton, 0x58010000, L"Update &Bluetooth", kNoOrdinal, 7, 125, 171, 61},
        {1002, kButton, 0x50010000, L"Update &Firmware", kNoOrdinal, 312, 125, 171, 61}}},
      {IDD_WAIT_FOR_SAMBA,
       L"Waiting for Bootloader...",
       8,
       L"MS Sans Serif",
       0,
       0x80C800C0,
       558,
       238,
       {{1005, kStatic, 0x50020201, L"WARNING!", kNoOrdinal, 7, 7, 544, 47},
        {1006, kStatic, 0x50020000,
         L"1) Make sure the NUVRA VI640/680 is connected to the power supply!\r2) Do not disconnect the USB "
         L"cable, power supply or switch the NUVRA VI640/680 off during the update procedure!",
         kNoOrdinal, 7, 66, 544, 44},
        {1007, kStatic, 0x50020000,
         L"To start the update procedure activate the firmware update option in the NUVRA VI640/680 local "
         L"menu, \n(for models with firmware V2.8.0 or later switch on the NUVRA VI640/680 while pressing the "
         L"Winsel buttons 1 and 3.)",
         kNoOrdinal, 7, 121, 544, 59},
        {1016, kStatic, 0x50020000,
         L"For models with firmware version 2.8.0 or later, switch on the unit while pressing WinSel keys 1 "
         L"and 3.",
         kNoOrdinal, 7, 192, 544, 39}}},
      {IDD_SAMBA_PROGRESS,
       L"Updating firmware",
       8,
       L"MS Sans Serif",
       0,
       0x80C800C0,
       490,
       177,
       {{-1, kStatic, 0x50020200, L"Firmware version:", kNoOrdinal, 7, 7, 57, 15},
        {-1, kStatic, 0x50020200, L"Target device:", kNoOrdinal, 7, 25, 57, 15},
        {1010, kEdit, 0x50800880, L"", kNoOrdinal, 64, 7, 83, 15},
        {1011, kEdit, 0x50800880, L"", kNoOrdinal, 64, 25, 83, 15},
        {1012, 0, 0x50800001, L"", kNoOrdinal, 32, 122, 425, 14},
        {1013, kButton, 0x50010000, L"&Start", kNoOrdinal, 205, 148, 79, 22},
        {-1, kStatic, 0x50020200, L"Chip ID:", kNoOrdinal, 210, 7, 51, 15},
        {1014, kEdit, 0x50800880, L"", kNoOrdinal, 261, 7, 83, 15}}},
      {IDD_ASK_NUVRA_TYPE,
       L"Select your NUVRA VI type",
       8,
       L"MS Sans Serif",
       0,
       0x80C800C0,
       233,
       113,
       {{1008, kButton, 0x50020009, L"VI640(USB)", kNoOrdinal, 43, 56, 56, 10},
        {1009, kButton, 0x50000009, L"VI680", kNoOrdinal, 149, 56, 37, 10},
        {1, kButton, 0x50030001, L"OK", kNoOrdinal, 92, 90, 50, 16},
        {-1, kStatic, 0x50020001, L"Could not detect the type of NUVRA VI.\r Please select the correct type below:",
         kNoOrdinal, 7, 23, 219, 25}}},
      {IDD_SAMBA_FINISH,
       L"Programming complete!!",
       8,
       L"MS Sans Serif",
       0,
       0x80C800C0,
       558,
       135,
       {{1015, kStatic, 0x50020201, L"Your device has been updated!!", kNoOrdinal, 7, 93, 544, 35},
        {-1, kStatic, 0x5000000E, nullptr, 136, 236, 7, 85, 79}}},
      {IDD_OPEN_FIRMWARE,
       L"Select your firmware version",
       8,
       L"MS Shell Dlg",
       0,
       0x80C800C8,
       266,
       146,
       {{1, kButton, 0x50010001, L"OK", kNoOrdinal, 159, 125, 50, 14},
        {2, kButton, 0x50010000, L"Cancel", kNoOrdinal, 209, 125, 50, 14},
        {1017, kComboBox, 0x50210003, L"", kNoOrdinal, 7, 7, 252, 112}}},
  };
  // The reference stays valid until the program ends, so callers may iterate over it without a
  // copy.
  return dialogs;
}

// Reads a string of any length without a buffer of its own. A missing string and an empty one both
// come back as an empty result, which the prompt test uses to show that a command has no text.
std::wstring LoadText(UINT id) {
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource text in the variable
  // whose address it was given, hence the cast of &text. It returns the length in characters.
  const int length = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
  // The text in a string table has no terminating null, so the length must go into the
  // constructor. Without it the string would run on into the next table entry.
  return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// Looks an item up by position, because an item that opens a submenu has no command id to search
// for. Text beyond 127 characters would be cut.
std::wstring MenuText(HMENU menu, int position) {
  wchar_t text[128] = {};
  ::GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
  // The buffer starts zeroed, so a failed lookup gives an empty string and the comparison in the
  // test fails cleanly.
  return text;
}

// Finds a resource of this executable and views its raw bytes as the given type. The data belongs
// to the loaded module: callers must not free it, and it stays valid as long as the module does.
// Nothing checks that the bytes fit the type, so the caller has to pick one that matches the
// resource kind.
template <class Header>
const Header* ResourceData(LPCWSTR type, int id, DWORD* size = nullptr) {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
  // A missing resource gives null and leaves *size untouched, so callers assert on the pointer
  // before they use either.
  if (!found) return nullptr;
  if (size) *size = ::SizeofResource(module, found);
  return static_cast<const Header*>(::LockResource(::LoadResource(module, found)));
}

// Lets the templates run with no behaviour of their own. TRUE for WM_INITDIALOG lets the dialog
// manager set the default focus, and FALSE for the rest leaves each message to default dialog
// handling.
INT_PTR CALLBACK IdleDialogProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// Dialog templates ---------------------------------------------------------------------------

TEST(DialogTemplates, MatchTheTablesFieldByField) {
  for (const ExpectedDialog& want : ExpectedDialogs()) {
    SCOPED_TRACE(testing::Message() << "dialog " << want.id);
    const auto dlg = LoadDialogTemplateEx(::GetModuleHandleW(nullptr), want.id);
    // A fatal check, because every line below dereferences dlg. It ends the whole test, so the
    // dialogs after a missing one are not compared in that run.
    ASSERT_TRUE(dlg.has_value()) << "missing or not an extended template";
    EXPECT_EQ(dlg->helpId, 0u);
    EXPECT_EQ(dlg->exStyle, 0u);
    EXPECT_EQ(dlg->style, want.style);
    EXPECT_EQ(dlg->x, 0);
    EXPECT_EQ(dlg->y, 0);
    EXPECT_EQ(dlg->cx, want.cx);
    EXPECT_EQ(dlg->cy, want.cy);
    // Neither a name nor an ordinal means the template asks for no menu, and the next line shows
    // that it uses the standard dialog class.
    EXPECT_TRUE(dlg->menu.name.empty() && !dlg->menu.ordinal);
    EXPECT_TRUE(dlg->windowClass.name.empty() && !dlg->windowClass.ordinal);
    EXPECT_EQ(dlg->title, want.caption);
    EXPECT_EQ(dlg->pointSize, want.pointSize);
    EXPECT_EQ(dlg->weight, 0);
    EXPECT_EQ(dlg->italic, 0);
    EXPECT_EQ(dlg->charset, want.charset);
    EXPECT_EQ(dlg->typeface, want.face);
    // Must be fatal: the loop below uses the index of the expected table on dlg->items, and a
    // shorter template would be read past its end.
    ASSERT_EQ(dlg->items.size(), want.items.size());
    for (size_t i = 0; i < want.items.size(); ++i) {
      const ExpectedItem& w = want.items[i];
      const DialogItem& item = dlg->items[i];
      SCOPED_TRACE(testing::Message() << "control #" << i << " id " << w.id);
      EXPECT_EQ(item.id, w.id);
      EXPECT_EQ(item.helpId, 0u);
      EXPECT_EQ(item.exStyle, 0u);
      EXPECT_EQ(item.style, w.style) << std::hex << item.style;
      EXPECT_EQ(item.x, w.x);
      EXPECT_EQ(item.y, w.y);
      EXPECT_EQ(item.cx, w.cx);
      EXPECT_EQ(item.cy, w.cy);
      // A predefined class is stored as a number and other classes as a name, so only one of the
      // two can be compared. value_or(0) turns a named class into a plain mismatch, since no
      // expected ordinal on this branch is 0.
      if (w.classOrdinal) {
        EXPECT_EQ(item.windowClass.ordinal.value_or(0), w.classOrdinal);
      } else {
        // windres upper-cases class names; window classes ignore case.
        EXPECT_EQ(_wcsicmp(item.windowClass.name.c_str(), L"msctls_progress32"), 0) << "class";
      }
      // A title is either a string or a resource number. Icon and picture controls hold the
      // number, for example 128 in the about box, and have a null text in the table.
      if (w.text) {
        EXPECT_FALSE(item.title.ordinal.has_value());
        EXPECT_EQ(item.title.name, w.text);
      } else {
        EXPECT_EQ(item.title.ordinal.value_or(0), w.textOrdinal);
      }
      // No control carries creation data after its title.
      EXPECT_EQ(item.extraBytes, 0);
    }
  }
}

// Goes beyond the field comparison by having Windows build each dialog, which fails if the class
// of a control is not registered.
TEST(DialogTemplates, EveryTemplateCreatesItsControls) {
  // The progress bar class lives in comctl32 and has to be registered before the page that uses it
  // is created. Without it CreateDialogParamW would return null for that template.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ASSERT_TRUE(::InitCommonControlsEx(&controls));
  // The form view template is a child dialog; it needs a parent.
  HWND host = ::CreateWindowExW(0, L"Static", L"host", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  for (const ExpectedDialog& want : ExpectedDialogs()) {
    SCOPED_TRACE(testing::Message() << "dialog " << want.id);
    // The style in the table chooses the parent. The form's 0x40000048 contains WS_CHILD
    // (0x40000000) and gets the host, while 0x80C800C8 does not and is created without an owner.
    HWND dlg = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(want.id),
                                    (want.style & WS_CHILD) ? host : nullptr, IdleDialogProc, 0);
    ASSERT_NE(dlg, nullptr) << "error " << ::GetLastError();
    // Controls with id -1 are skipped, as GetDlgItem could not tell one from another.
    for (const ExpectedItem& item : want.items)
      if (item.id != -1) {
        EXPECT_NE(::GetDlgItem(dlg, item.id), nullptr) << "control " << item.id;
      }
    ::DestroyWindow(dlg);
  }
  ::DestroyWindow(host);
}

// Checks what the style bits lead to once the windows exist: the enabled state, the picture, the
// tab order and the grouping.
TEST(DialogTemplates, RuntimeStatesOfTheFormAndPages) {
  HWND host = ::CreateWindowExW(0, L"Static", L"host", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  HWND form =
      ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CASTOREL_FORM), host, IdleDialogProc, 0);
  ASSERT_NE(form, nullptr);
  // The Bluetooth button's style 0x58010000 includes WS_DISABLED (0x08000000). The firmware
  // button's 0x50010000 lacks that bit and is otherwise the same.
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(form, IDC_UPDATE_BLUETOOTH)));
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(form, IDC_UPDATE_FIRMWARE)));
  // The banner control holds bitmap 133 from the template.
  EXPECT_NE(::SendDlgItemMessageW(form, IDC_BANNER, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);

  // The read-only boxes of the progress page take no tab stop: Tab only ever reaches "&Start".
  HWND progress = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SAMBA_PROGRESS), nullptr,
                                       IdleDialogProc, 0);
  ASSERT_NE(progress, nullptr);
  HWND start = ::GetDlgItem(progress, IDC_START);
  // A null start asks for the first tab stop. The search that begins at the button wraps round and
  // returns the button itself, which proves there is no second stop. The edit boxes have style
  // 0x50800880, without WS_TABSTOP (0x00010000).
  EXPECT_EQ(::GetNextDlgTabItem(progress, nullptr, FALSE), start);
  EXPECT_EQ(::GetNextDlgTabItem(progress, start, FALSE), start);

  // The two model buttons form one group that the OK button ends.
  HWND ask = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ASK_NUVRA_TYPE), nullptr,
                                  IdleDialogProc, 0);
  ASSERT_NE(ask, nullptr);
  HWND vi640 = ::GetDlgItem(ask, IDC_TYPE_VI640);
  HWND vi680 = ::GetDlgItem(ask, IDC_TYPE_VI680);
  // WS_GROUP (0x00020000) opens a group that lasts until the next control with that bit. VI640 has
  // it (0x50020009), VI680 does not (0x50000009), and OK has it again (0x50030001). Stepping on
  // from VI680 therefore wraps back to VI640 instead of reaching OK.
  EXPECT_EQ(::GetNextDlgGroupItem(ask, vi640, FALSE), vi680);
  EXPECT_EQ(::GetNextDlgGroupItem(ask, vi680, FALSE), vi640);

  ::DestroyWindow(ask);
  ::DestroyWindow(progress);
  ::DestroyWindow(form);
  ::DestroyWindow(host);
}

// Strings ------------------------------------------------------------------------------------

TEST(StringTable, TextsAsTheProgramShowsThem) {
  // The texts are compared character by character, including spelling, \r and \n. In a command
  // prompt such as 57665 the newline separates the long description from the short name, and in
  // 128 it separates seven fields, some of them empty, so no newline may be dropped.
  const struct {
    UINT id;
    const wchar_t* text;
  } cases[] = {
      {100, L"OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
      {101, L"Unknown processor found, cannot program"},
      {102, L"Cannot read chip ID, error = 0x%04X"},
      {103, L"Cannot open programmer device"},
      {104, L"Programming error: 0x%X, 0x%X"},
      {105, L"Cannot instantiate update library"},
      {106, L"\rFirmware version: "},
      {107, L"\rBluetooth base firmware: "},
      {108, L"\rBlueooth feature pack version: "},
      {109, L"NUVRA VI640/680 firmware updater V "},
      {110,
       L"1) Make sure the NUVRA VI640/680 is connected to the power supply!\n2) Do not disconnect the USB "
       L"cable, power supply or switch the NUVRA VI640/680 off during the update procedure!"},
      {111,
       L"To start the update procedure activate the firmware update option in the NUVRA VI640 Local Menu:\n\n"
       L"  A) Open the Local Menu by pressing Navrel 2 + Navrel 3 + Navrel Arrow Down\n"
       L"  B) Navigate up using Navrel Arrow Up to the \u201CFirmware Update\u201D option\n"
       L"  C) Press Navrel Enter to start the firmware update."},
      {112, L"Warning"},
      {113, L"Your device has been updated!!"},
      {128, L"Castorel\n\nCastorel\n\n\nCastorel.Document\nCastorel.Document"},
      {57344, L"Castorel"},
      {57345, L"Ready"},
      {57665, L"Quit the application\nExit"},
      {59137, L"CAP"},
      {59138, L"NUM"},
      {59139, L"SCRL"},
      {61477, L"Encountered an improper argument."},
      {61700, L"Failed to create empty document."},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadText(c.id), c.text) << "string " << c.id;
}

// A prompt needs a newline between its two halves, so finding one shows that both the string and
// its separator are there. A missing string loads as empty and fails the same check.
TEST(StringTable, EveryMenuAndKeyCommandHasAPromptExceptTheProgramsOwn) {
  // These are the command ids that the menu and accelerator tests below expect, less the two file
  // commands of the Open submenu. A new standard command in either place belongs in this list too.
  for (UINT id : {57600u, 57601u, 57603u, 57634u, 57635u, 57637u, 57643u, 57664u, 57665u, 57680u, 57681u}) {
    const std::wstring prompt = LoadText(id);
    EXPECT_NE(prompt.find(L'\n'), std::wstring::npos) << "command " << id << ": \"" << prompt.size() << "\"";
  }
  EXPECT_EQ(LoadText(ID_FILE_OPEN_FIRMWARE), L"");
  EXPECT_EQ(LoadText(ID_FILE_OPEN_BLUETOOTH), L"");
}

// The format comes from the resource at run time, so the compiler cannot match it against the
// arguments. A translation or edit must keep exactly two %X conversions, which print upper-case
// hex without padding: 0xF003u becomes F003.
TEST(StringTable, ErrorFormatTakesTwoUnsignedNumbers) {
  wchar_t text[128];
  std::swprintf(text, 128, LoadText(IDS_PROGRAMMING_ERROR).c_str(), 0xF003u, 0x80004005u);
  EXPECT_STREQ(text, L"Programming error: 0xF003, 0x80004005");
}

// Menu and accelerators ----------------------------------------------------------------------

TEST(Menu, FileOpenSubmenuAndHelp) {
  // A menu loaded this way belongs to the caller until it is attached to a window. The submenus
  // fetched below are part of it and go with the one DestroyMenu call at the end.
  HMENU menu = ::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(::GetMenuItemCount(menu), 2);
  EXPECT_EQ(MenuText(menu, 0), L"&File");
  EXPECT_EQ(MenuText(menu, 1), L"&Help");

  // GetSubMenu counts positions from 0 and includes every item. Exit stands at 0 and Open at 1, so
  // swapping them in the resource breaks the lookup below.
  HMENU file = ::GetSubMenu(menu, 0);
  ASSERT_EQ(::GetMenuItemCount(file), 2);
  EXPECT_EQ(MenuText(file, 0), L"E&xit");
  EXPECT_EQ(::GetMenuItemID(file, 0), 57665u);
  EXPECT_EQ(MenuText(file, 1), L"&Open");
  // An item that opens a submenu has no command id of its own, so Open is checked through its
  // submenu handle instead of GetMenuItemID.
  HMENU open = ::GetSubMenu(file, 1);
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(::GetMenuItemCount(open), 2);
  EXPECT_EQ(MenuText(open, 0), L"&Firmware");
  EXPECT_EQ(::GetMenuItemID(open, 0), 32773u);
  EXPECT_EQ(MenuText(open, 1), L"&Blueooth update");
  EXPECT_EQ(::GetMenuItemID(open, 1), 32774u);

  HMENU help = ::GetSubMenu(menu, 1);
  ASSERT_EQ(::GetMenuItemCount(help), 1);
  EXPECT_EQ(MenuText(help, 0), L"&About Castorel...");
  EXPECT_EQ(::GetMenuItemID(help, 0), 57664u);
  ::DestroyMenu(menu);
}

TEST(Accelerators, ThirteenVirtualKeyEntries) {
  HACCEL table = ::LoadAcceleratorsW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
  ASSERT_NE(table, nullptr);
  // With a null buffer CopyAcceleratorTableW only returns the number of entries. The second call
  // then fills a vector of that size.
  std::vector<ACCEL> entries(static_cast<size_t>(::CopyAcceleratorTableW(table, nullptr, 0)));
  ::CopyAcceleratorTableW(table, entries.data(), static_cast<int>(entries.size()));
  // FVIRTKEY makes the key field a virtual key code instead of a character, so 'N' stands for the
  // N key whatever the state of Caps Lock.
  const BYTE ctrl = FVIRTKEY | FCONTROL, shift = FVIRTKEY | FSHIFT, alt = FVIRTKEY | FALT;
  // Thirteen keys for nine commands: Alt+Backspace repeats Ctrl+Z (57643), Shift+Delete Ctrl+X
  // (57635), Ctrl+Insert Ctrl+C (57634) and Shift+Insert Ctrl+V (57637). The comparison goes by
  // index, so the order of the resource counts.
  const std::vector<ACCEL> want = {
      {ctrl, 'N', 57600},        {ctrl, 'O', 57601},       {ctrl, 'S', 57603},        {ctrl, 'Z', 57643},
      {ctrl, 'X', 57635},        {ctrl, 'C', 57634},       {ctrl, 'V', 57637},        {alt, VK_BACK, 57643},
      {shift, VK_DELETE, 57635}, {ctrl, VK_INSERT, 57634}, {shift, VK_INSERT, 57637}, {FVIRTKEY, VK_F6, 57680},
      {shift, VK_F6, 57681},
  };
  // Fatal, since the loop indexes entries by the size of the expected list.
  ASSERT_EQ(entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i);
    EXPECT_EQ(entries[i].fVirt, want[i].fVirt);
    EXPECT_EQ(entries[i].key, want[i].key);
    EXPECT_EQ(entries[i].cmd, want[i].cmd);
  }
  ::DestroyAcceleratorTable(table);
}

// Pictures -----------------------------------------------------------------------------------

const RGBQUAD* PaletteOf(const BITMAPINFOHEADER* header) {
  // The colour table starts right after the header. The offset is taken from biSize, the length
  // the header states for itself, and is added in bytes, hence the cast before the addition.
  return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(header) + header->biSize);
}

// A biClrUsed of 0 means the full table for the bit depth, so a 4-bit picture has 1 << 4 = 16
// entries. This holds only for depths that use a palette.
DWORD PaletteSize(const BITMAPINFOHEADER* header) {
  return header->biClrUsed ? header->biClrUsed : (1u << header->biBitCount);
}

TEST(Pictures, BannerIsAFourBitDrawingOnMagenta) {
  const auto* header = ResourceData<BITMAPINFOHEADER>(RT_BITMAP, IDB_BANNER);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biWidth, 1776);
  EXPECT_EQ(header->biHeight, 326);
  EXPECT_EQ(header->biBitCount, 4);
  EXPECT_EQ(header->biCompression, static_cast<DWORD>(BI_RGB));
  // Fatal because the pixel pointer below skips exactly 16 palette entries. With a shorter table
  // the count would read from the wrong place.
  ASSERT_EQ(PaletteSize(header), 16u);
  const RGBQUAD* palette = PaletteOf(header);

  // Count the colours the pixels really use.
  const BYTE* pixels = reinterpret_cast<const BYTE*>(palette + 16);
  // Rows are padded to whole 32-bit units: 1776 * 4 = 7104 bits, (7104 + 31) / 32 = 222 units,
  // times 4 gives 888 bytes.
  const size_t stride = ((1776 * 4 + 31) / 32) * 4;
  std::vector<size_t> uses(16, 0);
  for (int row = 0; row < 326; ++row)
    for (int col = 0; col < 1776; ++col) {
      // Each byte holds two pixels, the left one in the high four bits. Column 5 is in byte 2, in
      // the low half. Rows are stored bottom-up, which makes no difference to a count.
      const BYTE pair = pixels[row * stride + col / 2];
      ++uses[col % 2 == 0 ? pair >> 4 : pair & 0x0F];
    }
  std::vector<COLORREF> used;
  for (size_t i = 0; i < 16; ++i)
    if (uses[i]) used.push_back(RGB(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue));
  // Sorting makes the result independent of the palette order. A COLORREF keeps blue in the
  // highest colour byte, so RGB(147, 15, 165), 0x00A50F93, comes before RGB(255, 0, 255),
  // 0x00FF00FF.
  std::sort(used.begin(), used.end());
  EXPECT_EQ(used, (std::vector<COLORREF>{RGB(147, 15, 165), RGB(255, 0, 255)}));
}

TEST(Pictures, BadgeHasAnAlphaChannel) {
  const auto* header = ResourceData<BITMAPINFOHEADER>(RT_BITMAP, IDB_UPDATED_BADGE);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biWidth, 128);
  EXPECT_EQ(header->biHeight, 128);
  EXPECT_EQ(header->biBitCount, 32);
  // A 32-bit picture has no palette here, so the pixels follow the header at once, and rgbReserved
  // holds the alpha value.
  const auto* pixels = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(header) + header->biSize);
  // Transparent corners, an opaque middle.
  EXPECT_EQ(pixels[0].rgbReserved, 0);
  // Row 64, column 64 of a 128-pixel row: 64 * 128 + 64 = 8256. The positive height means rows
  // count from the bottom, so pixels[0] above is the bottom left corner.
  EXPECT_EQ(pixels[64 * 128 + 64].rgbReserved, 255);
}

#pragma pack(push, 2)
// One image of an icon group as stored in the resource, 14 bytes long. The last field is the
// number of the RT_ICON resource with the image. The 2-byte packing is needed, because default
// alignment would pad the entry to 16 bytes.
struct IconDirectoryEntry {
  BYTE width, height, colourCount, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
// The head of an RT_GROUP_ICON resource. Packing puts entries at offset 6, right after the three
// words, where default alignment would move it to 8. The array really has count elements, and only
// the first may be read without checking count.
struct IconDirectory {
  WORD reserved, type, count;
  IconDirectoryEntry entries[1];
};
#pragma pack(pop)

TEST(Pictures, IconIsOneImageOf69By69In24Bits) {
  const auto* group = ResourceData<IconDirectory>(RT_GROUP_ICON, IDR_MAINFRAME);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->count, 1);
  EXPECT_EQ(group->entries[0].width, 69);
  EXPECT_EQ(group->entries[0].height, 69);
  EXPECT_EQ(group->entries[0].bitCount, 24);
  // The group describes the image and this id leads to its data, so both levels are checked
  // against each other.
  const auto* image = ResourceData<BITMAPINFOHEADER>(RT_ICON, group->entries[0].id);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->biWidth, 69);
  EXPECT_EQ(image->biHeight, 69 * 2);  // colour and mask
  EXPECT_EQ(image->biBitCount, 24);
  // Zero sizes with LR_DEFAULTSIZE ask for the system's icon size, so Windows has to accept the
  // 69-pixel image and scale it.
  EXPECT_NE(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE),
      nullptr);
}

// Manifest -----------------------------------------------------------------------------------

TEST(Manifest, AsksForCommonControlsSixForThisArchitecture) {
  // Resource data has no terminating null, so the string below is built from this length.
  DWORD size = 0;
  const char* text = ResourceData<char>(RT_MANIFEST, 1, &size);
  ASSERT_NE(text, nullptr);
  const std::string manifest(text, size);
  // Searching for fragments leaves attribute order and line breaks free, but quotes and spacing
  // inside a fragment must match exactly.
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                           "processorArchitecture=\"amd64\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
                           "level=\"asInvoker\"", "uiAccess=\"false\"", ">true</dpiAware>"})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;

  // The version number of comctl32 says nothing; where it was loaded from does.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(::GetModuleHandleW(L"comctl32.dll"), path, MAX_PATH);
  std::wstring lower(path);
  // The folder's spelling may mix upper and lower case, so the path is lowered before the search.
  // If the module were not found, the path would stay empty and the expectation would fail.
  std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
  EXPECT_NE(lower.find(L"winsxs"), std::wstring::npos) << "comctl32 from " << std::string(lower.begin(), lower.end());
}

}  // namespace
