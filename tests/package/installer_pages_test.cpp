// The installer's pages as a first-time user meets them, driven under Wine: welcome, licence
// with the notices, and a finish page that with an empty firmware folder says where the maker's
// files go instead of offering to start Castorel; after a reinstall with an image in place it
// offers to start it. The uninstaller's confirmation says that the user's files stay, and they do.
// The scope page: "just me" installs per user; "everyone" starts the installer again for all
// users, and with that installed "just me" is refused with the way to remove it. A folder that
// cannot hold the installation is refused on its page.
//
// CASTOREL_SETUP_EXE names the installer (a Windows path); it installs per user into the prefix's
// default folder, so the test runs in a Wine prefix of its own (installer_pages.sh).
#include "tests/app/driver/ui_driver.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace castorel::ui {
namespace {

namespace fs = std::filesystem;

constexpr int kNextButton = 1;  // Next, Install, Finish, Uninstall and Close alike
constexpr Milliseconds kPageWait{60000};

std::wstring Environment(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

// Every visible descendant with its text, so that a page is read as the user sees it.
struct Control {
  HWND window;
  std::wstring className;
  std::wstring text;
};
std::vector<Control> VisibleControls(HWND root) {
  std::vector<Control> controls;
  EnumChildWindows(
      root,
      [](HWND child, LPARAM list) -> BOOL {
        if (IsWindowVisible(child)) {
          reinterpret_cast<std::vector<Control>*>(list)->push_back({child, ClassName(child), WindowText(child)});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

std::wstring AllText(HWND root) {
  std::wstring all;
  for (const Control& control : VisibleControls(root)) all += control.text + L"\n";
  return all;
}

HWND VisibleControlWithText(HWND root, const std::wstring& text) {
  for (const Control& control : VisibleControls(root)) {
    if (control.text == text) return control.window;
  }
  return nullptr;
}

bool Contains(const std::wstring& haystack, const std::wstring& needle) {
  return haystack.find(needle) != std::wstring::npos;
}

// The wizard's window, whatever page it shows (the uninstaller's caption ends in a space).
HWND WizardWindow(const Program& program, const std::wstring& caption) {
  return program.WaitForWindow(
      [&](HWND window) { return IsWindowVisible(window) && WindowText(window).rfind(caption, 0) == 0; }, kPageWait);
}

// Waits for the page that shows `marker` somewhere; the page's text, or empty when it never came.
std::wstring WaitForPage(HWND wizard, const std::wstring& marker) {
  std::wstring text;
  WaitFor(
      [&] {
        text = AllText(wizard);
        return Contains(text, marker);
      },
      kPageWait);
  return Contains(text, marker) ? text : std::wstring();
}

void PressNext(HWND wizard) {
  HWND next = GetDlgItem(wizard, kNextButton);
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(WaitFor([&] { return IsEnabled(next); }, kPageWait)) << "Next stays disabled";
  Click(next);
}

class InstallerPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_setup = Environment(L"CASTOREL_SETUP_EXE");
    ASSERT_FALSE(m_setup.empty()) << "CASTOREL_SETUP_EXE names no installer";
    ASSERT_TRUE(fs::exists(m_setup)) << Ascii(m_setup.wstring());
    m_folder = fs::path(Environment(L"LOCALAPPDATA")) / L"Programs" / L"Castorel";
  }

  // Walks the installer from its welcome page to its finish page; the finish page's text.
  std::wstring InstallToFinishPage(HWND* wizardOut, const Program& program) {
    HWND wizard = WizardWindow(program, L"Castorel Setup");
    *wizardOut = wizard;
    if (!wizard) {
      ADD_FAILURE() << "the installer's window did not come";
      return {};
    }
    const std::wstring welcome = WaitForPage(wizard, L"Welcome to Castorel Setup");
    EXPECT_TRUE(Contains(welcome, L"firmware updater for the NUVRA VI640 and VI680")) << Ascii(welcome);
    EXPECT_TRUE(Contains(welcome, L"for you alone, with no administrator rights needed, or for everyone"))
        << Ascii(welcome);
    PressNext(wizard);

    // The licence, then the notices of the statically linked runtime, and nothing to agree to.
    // The text streams into its box; the last notice's holder marks its end.
    const std::wstring licence = WaitForPage(wizard, L"Lockless Inc.");
    EXPECT_TRUE(Contains(licence, L"Copyright (c) 2025 Velkora")) << "no copyright line";
    for (const wchar_t* notice :
         {L"mingw-w64 runtime", L"GCC Runtime Library Exception", L"winpthreads", L"Lucent Technologies"}) {
      EXPECT_TRUE(Contains(licence, notice)) << "the licence page lacks " << Ascii(notice);
    }
    EXPECT_FALSE(Contains(licence, L"I &Agree")) << "an MIT licence asks for no agreement";
    PressNext(wizard);

    HWND justMe = ScopeChoice(wizard, L"&Just me");
    if (!justMe) return {};
    EXPECT_TRUE(IsChecked(justMe)) << "with nothing installed the page proposes a per-user install";
    PressNext(wizard);

    EXPECT_FALSE(WaitForPage(wizard, L"Choose Install Location").empty());
    PressNext(wizard);
    EXPECT_FALSE(WaitForPage(wizard, L"Choose Components").empty());
    PressNext(wizard);
    const std::wstring finish = WaitForPage(wizard, L"Completing Castorel Setup");
    EXPECT_FALSE(finish.empty()) << "the finish page did not come";
    return finish;
  }

  // The scope page's radio button `label`, once the page shows.
  static HWND ScopeChoice(HWND wizard, const std::wstring& label) {
    const std::wstring page = WaitForPage(wizard, L"Choose who may use Castorel");
    EXPECT_FALSE(page.empty()) << "the scope page did not come";
    HWND choice = VisibleControlWithText(wizard, label);
    EXPECT_NE(choice, nullptr) << "the scope page has no " << Ascii(label) << ": " << Ascii(page);
    return choice;
  }

  fs::path m_setup;
  fs::path m_folder;
};

// A visible installer window of another process than `pid`: the installer that one started.
HWND OtherInstallerWindow(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search->pid && IsWindowVisible(window) && WindowText(window).rfind(L"Castorel Setup", 0) == 0 &&
            ClassName(window) == L"#32770" && FindControl(window, kNextButton) != nullptr) {
          search->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(InstallerPagesTest, FirstRunSaysWhereTheFirmwareGoesAndUninstallKeepsTheUsersFiles) {
  // --- first install: firmware\ is empty ---
  {
    Program setup = Program::Launch(m_setup, fs::temp_directory_path());
    HWND wizard = nullptr;
    const std::wstring finish = InstallToFinishPage(&wizard, setup);
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(Contains(finish, (m_folder / L"firmware").wstring())) << Ascii(finish);
    EXPECT_TRUE(Contains(finish, (m_folder / L"updates").wstring())) << Ascii(finish);
    EXPECT_EQ(VisibleControlWithText(wizard, L"Start Castorel"), nullptr)
        << "the page offers to start a Castorel that has no firmware";
    HWND open = VisibleControlWithText(wizard, L"Open the firmware folder");
    ASSERT_NE(open, nullptr) << "the page does not offer to open the firmware folder";
    EXPECT_TRUE(IsChecked(open));
    // The text ends above the box that follows it.
    HWND text = nullptr;
    for (const Control& control : VisibleControls(wizard)) {
      if (Contains(control.text, L"has no firmware images")) text = control.window;
    }
    ASSERT_NE(text, nullptr);
    RECT textRect{}, boxRect{};
    GetWindowRect(text, &textRect);
    GetWindowRect(open, &boxRect);
    EXPECT_LE(textRect.bottom, boxRect.top);

    PressNext(wizard);
    const std::optional<DWORD> code = setup.WaitForExit(kPageWait);
    ASSERT_TRUE(code.has_value()) << "Finish did not end the installer";
    EXPECT_EQ(*code, 0u);
    // The ticked box opened the folder in the shell's window.
    HWND folderWindow = WaitFor([] { return FindWindowW(nullptr, L"firmware"); }, kPageWait);
    EXPECT_NE(folderWindow, nullptr) << "Finish did not open the firmware folder";
    if (folderWindow) PostMessageW(folderWindow, WM_CLOSE, 0, 0);
  }
  EXPECT_TRUE(fs::exists(m_folder / L"Castorel.exe"));
  EXPECT_TRUE(fs::is_directory(m_folder / L"firmware"));
  EXPECT_TRUE(fs::is_empty(m_folder / L"firmware"));
  std::ifstream installedLicence(m_folder / L"License.txt");
  const std::string licenceText((std::istreambuf_iterator<char>(installedLicence)), {});
  EXPECT_NE(licenceText.find("MIT License"), std::string::npos) << "License.txt is not installed";

  // --- the user adds an image; installing again ends by offering to start Castorel ---
  const fs::path image = m_folder / L"firmware" / L"VI640_3_1_2.bin";
  std::ofstream(image, std::ios::binary) << "image";
  {
    Program setup = Program::Launch(m_setup, fs::temp_directory_path());
    HWND wizard = nullptr;
    const std::wstring finish = InstallToFinishPage(&wizard, setup);
    ASSERT_NE(wizard, nullptr);
    EXPECT_FALSE(Contains(finish, L"has no firmware images")) << Ascii(finish);
    EXPECT_EQ(VisibleControlWithText(wizard, L"Open the firmware folder"), nullptr);
    HWND start = VisibleControlWithText(wizard, L"Start Castorel");
    ASSERT_NE(start, nullptr) << "with an image in place the page does not offer to start Castorel";
    Click(start);  // leave the program unstarted
    ASSERT_TRUE(WaitFor([&] { return !IsChecked(start); }));
    PressNext(wizard);
    ASSERT_TRUE(setup.WaitForExit(kPageWait).has_value());
  }

  // --- uninstall: the confirmation says the user's files stay, and they do ---
  {
    // _?= runs the uninstaller in place rather than from a copy, so that its window is its own.
    Program uninstall = Program::Launch(m_folder / L"Uninstall.exe", m_folder, L"_?=" + m_folder.wstring());
    HWND wizard = WizardWindow(uninstall, L"Castorel Uninstall");
    ASSERT_NE(wizard, nullptr);
    const std::wstring confirm = WaitForPage(wizard, L"Uninstalling from:");
    EXPECT_TRUE(Contains(confirm,
                         L"Firmware images and update files that you put into its firmware and "
                         L"updates folders stay there."))
        << Ascii(confirm);
    PressNext(wizard);
    EXPECT_FALSE(WaitForPage(wizard, L"Uninstallation Complete").empty());
    PressNext(wizard);
    ASSERT_TRUE(uninstall.WaitForExit(kPageWait).has_value());
  }
  EXPECT_FALSE(fs::exists(m_folder / L"Castorel.exe"));
  EXPECT_TRUE(fs::exists(image)) << "the uninstaller removed the user's image";
}

TEST_F(InstallerPagesTest, EveryoneStartsTheInstallerForAllUsersAndThenJustMeIsRefused) {
  const fs::path machineFolder = fs::path(Environment(L"ProgramW6432")) / L"Castorel";
  {
    Program setup = Program::Launch(m_setup, fs::temp_directory_path());
    HWND wizard = WizardWindow(setup, L"Castorel Setup");
    ASSERT_NE(wizard, nullptr);
    ASSERT_FALSE(WaitForPage(wizard, L"Welcome to Castorel Setup").empty());
    PressNext(wizard);
    ASSERT_FALSE(WaitForPage(wizard, L"Lockless Inc.").empty());
    PressNext(wizard);
    HWND everyone = ScopeChoice(wizard, L"&Everyone who uses this computer");
    ASSERT_NE(everyone, nullptr);
    Click(everyone);
    ASSERT_TRUE(WaitFor([&] { return IsChecked(everyone); }));
    PressNext(wizard);

    // The installer for all users comes in its own process, past the pages already seen.
    HWND allUsers = WaitFor([&] { return OtherInstallerWindow(setup.Pid()); }, kPageWait);
    ASSERT_NE(allUsers, nullptr) << "choosing everyone started no installer for all users";
    EXPECT_FALSE(IsWindowVisible(wizard)) << "the first installer stays in sight";
    const std::wstring location = WaitForPage(allUsers, L"Choose Install Location");
    ASSERT_FALSE(location.empty()) << Ascii(AllText(allUsers));
    EXPECT_TRUE(Contains(location, machineFolder.wstring())) << Ascii(location);
    PressNext(allUsers);
    EXPECT_FALSE(WaitForPage(allUsers, L"Choose Components").empty());
    PressNext(allUsers);
    EXPECT_FALSE(WaitForPage(allUsers, L"Completing Castorel Setup").empty());
    HWND open = VisibleControlWithText(allUsers, L"Open the firmware folder");
    if (open && IsChecked(open)) Click(open);
    PressNext(allUsers);
    const std::optional<DWORD> code = setup.WaitForExit(kPageWait);
    ASSERT_TRUE(code.has_value()) << "the first installer did not end with the second";
    EXPECT_EQ(*code, 0u);
  }
  EXPECT_TRUE(fs::exists(machineFolder / L"Castorel.exe"));
  EXPECT_FALSE(fs::exists(m_folder / L"Castorel.exe"));
  wchar_t name[256] = {};
  DWORD size = sizeof(name);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Castorel",
                         L"DisplayName", RRF_RT_REG_SZ, nullptr, name, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"Castorel (all users)");

  // --- a second installation for the user alone is refused, with the way out ---
  {
    Program setup = Program::Launch(m_setup, fs::temp_directory_path());
    HWND wizard = WizardWindow(setup, L"Castorel Setup");
    ASSERT_NE(wizard, nullptr);
    ASSERT_FALSE(WaitForPage(wizard, L"Welcome to Castorel Setup").empty());
    PressNext(wizard);
    ASSERT_FALSE(WaitForPage(wizard, L"Lockless Inc.").empty());
    PressNext(wizard);
    HWND justMe = ScopeChoice(wizard, L"&Just me");
    HWND everyone = VisibleControlWithText(wizard, L"&Everyone who uses this computer");
    ASSERT_NE(justMe, nullptr);
    ASSERT_NE(everyone, nullptr);
    EXPECT_TRUE(IsChecked(everyone)) << "the page does not propose the installed scope";
    Click(justMe);
    ASSERT_TRUE(WaitFor([&] { return IsChecked(justMe); }));
    PressNext(wizard);
    MessageBoxSeen box;
    WaitFor(
        [&] {
          for (const MessageBoxSeen& seen : setup.MessageBoxesOfAnyCaption()) box = seen;
          return static_cast<bool>(box);
        },
        kPageWait);
    ASSERT_TRUE(box) << "choosing just me over an all-users installation was not refused";
    EXPECT_TRUE(Contains(box.text, L"installed for everyone on this computer")) << Ascii(box.text);
    EXPECT_TRUE(Contains(box.text, machineFolder.wstring() + L"\\Uninstall.exe")) << Ascii(box.text);
    EXPECT_TRUE(Contains(box.text, L"Castorel (all users)")) << Ascii(box.text);
    EXPECT_TRUE(setup.Dismiss(box));
    EXPECT_FALSE(WaitForPage(wizard, L"Choose who may use Castorel").empty()) << "the refusal left the page";
    setup.Kill();
  }
  EXPECT_FALSE(fs::exists(m_folder / L"Castorel.exe"));

  // The all-users installation goes again, quietly.
  Program uninstall =
      Program::Launch(machineFolder / L"Uninstall.exe", machineFolder, L"/S _?=" + machineFolder.wstring());
  ASSERT_TRUE(uninstall.WaitForExit(kPageWait).has_value());
  EXPECT_FALSE(fs::exists(machineFolder / L"Castorel.exe"));
}

// The folder is checked on its page, where the user may choose again: one too long for the
// installed files' paths, and, with the PATH option chosen by /ADDTOPATH, one with ";". Without
// /ADDTOPATH such a folder passes that page, and ticking the option on the next is refused there.
TEST_F(InstallerPagesTest, AFolderTooLongOrWithASemicolonForPathIsRefusedOnItsPage) {
  constexpr int kFolderEdit = 1019;  // the directory page's edit box
  constexpr int kComponentTree = 1032;
  const std::wstring tooLong = L"C:\\" + std::wstring(230, L'x');
  const std::wstring semicolon = L"C:\\Tools;Castorel";
  // Walks to the directory page; the wizard's window.
  const auto toFolderPage = [&](const Program& setup) -> HWND {
    HWND wizard = WizardWindow(setup, L"Castorel Setup");
    if (!wizard) return nullptr;
    for (const wchar_t* page : {L"Welcome to Castorel Setup", L"Lockless Inc.", L"Choose who may use Castorel"}) {
      if (WaitForPage(wizard, page).empty()) return nullptr;
      PressNext(wizard);
    }
    return WaitForPage(wizard, L"Choose Install Location").empty() ? nullptr : wizard;
  };
  // Next is refused with a message saying `says`, and the page stays.
  const auto refused = [&](const Program& setup, HWND wizard, const std::wstring& says, const std::wstring& page) {
    PressNext(wizard);
    MessageBoxSeen box;
    WaitFor(
        [&] {
          for (const MessageBoxSeen& seen : setup.MessageBoxesOfAnyCaption()) box = seen;
          return static_cast<bool>(box);
        },
        kPageWait);
    ASSERT_TRUE(box) << "Next was not refused";
    EXPECT_TRUE(Contains(box.text, says)) << Ascii(box.text);
    EXPECT_TRUE(setup.Dismiss(box));
    EXPECT_FALSE(WaitForPage(wizard, page).empty()) << "the refusal left the page";
  };
  {
    Program setup = Program::Launch(m_setup, fs::temp_directory_path(), L"/ADDTOPATH");
    HWND wizard = toFolderPage(setup);
    ASSERT_NE(wizard, nullptr);
    HWND edit = FindControl(wizard, kFolderEdit);
    ASSERT_NE(edit, nullptr);
    struct Case {
      std::wstring folder;
      std::wstring says;
    };
    for (const Case& c :
         {Case{tooLong, L"is too long (233 characters)"}, Case{semicolon, L"PATH separates its folders"}}) {
      SCOPED_TRACE(Ascii(c.folder));
      ASSERT_TRUE(Ask(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.folder.c_str())).has_value());
      refused(setup, wizard, c.says, L"Choose Install Location");
    }
    setup.Kill();
  }
  {
    Program setup = Program::Launch(m_setup, fs::temp_directory_path());
    HWND wizard = toFolderPage(setup);
    ASSERT_NE(wizard, nullptr);
    HWND edit = FindControl(wizard, kFolderEdit);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(Ask(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(semicolon.c_str())).has_value());
    PressNext(wizard);
    ASSERT_FALSE(WaitForPage(wizard, L"Choose Components").empty());
    // The third component is the PATH option: selected and ticked with the space bar.
    HWND tree = FindControl(wizard, kComponentTree);
    ASSERT_NE(tree, nullptr);
    LRESULT item = Ask(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0).value_or(0);
    for (int i = 0; i < 2 && item; ++i) item = Ask(tree, TVM_GETNEXTITEM, TVGN_NEXT, item).value_or(0);
    ASSERT_NE(item, 0);
    ASSERT_TRUE(Ask(tree, TVM_SELECTITEM, TVGN_CARET, item).has_value());
    const auto ticked = [&] {
      return Ask(tree, TVM_GETITEMSTATE, item, TVIS_STATEIMAGEMASK).value_or(0) == INDEXTOSTATEIMAGEMASK(2);
    };
    ASSERT_FALSE(ticked());
    PostMessageW(tree, WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_TRUE(WaitFor(ticked, kPageWait)) << "the PATH option was not ticked";
    refused(setup, wizard, L"PATH separates its folders", L"Choose Components");
    setup.Kill();
  }
  EXPECT_FALSE(fs::exists(L"C:\\Tools;Castorel"));
  EXPECT_FALSE(fs::exists(tooLong));
}

}  // namespace
}  // namespace castorel::ui
