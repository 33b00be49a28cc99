// Start-up as the user sees it: the model question, the title, the About box, the
// end of the program when its drive library is missing, and Exit.
#include "tests/app/castorel_ui.h"

#include <gtest/gtest.h>

namespace castorel::ui {
namespace {

using namespace std::chrono_literals;

// The highest version of each model is the one its start-up title must show: 3.1.2 for VI640 and
// 2.0.1 for VI680.
const std::vector<std::string> kImages = {"VI640_3_0_0", "VI640_3_1_2", "VI680_1_0_0", "VI680_2_0_1"};

TEST(StartUp, AsksForTheModelBeforeTheMainWindowAndTitlesItsChoice) {
  struct Case {
    Model model;
    const wchar_t* title;
  };
  const Case cases[] = {
      {Model::VI640, L"VI640 Fw: 3.1.2 BT: 1.2 FP: 4.5 - Castorel"},
      {Model::VI680, L"VI680 Fw: 2.0.1 BT: 1.2 FP: 4.5 - Castorel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.title));
    FixtureFolder folder("startup_model");
    WriteCatalogue(folder, kImages);
    Program program = Program::Launch(folder.Exe(), folder.Path());

    HWND question = program.WaitForDialog(kModelDialogCaption);
    ASSERT_NE(question, nullptr) << "the model question did not come";
    // A wait of 0 ms only looks at the present state, while the question is still open.
    EXPECT_EQ(program.WaitForMainWindow(0ms), nullptr) << "main window shown before the answer";
    // VI640 is the preselected answer, so the VI680 case passes only if the changed choice reaches
    // the title.
    EXPECT_TRUE(IsChecked(FindControl(question, kModelVI640Radio)));
    EXPECT_FALSE(IsChecked(FindControl(question, kModelVI680Radio)));

    // Escape and the close box leave the question open: it ends only through OK.
    PostCommand(question, IDCANCEL);
    PostMessageW(question, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Posted messages are handled later by the program's own loop. Checking at once could find the
    // question open merely because it had not yet read them.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(IsWindow(question) && IsWindowVisible(question)) << "the question was dismissed";

    HWND frame = ChooseModel(program, c.model);
    ASSERT_NE(frame, nullptr) << "no main window after the answer";
    EXPECT_EQ(Ascii(WindowText(frame)), Ascii(c.title));
    // A question that is destroyed and one that is only hidden both count as gone.
    EXPECT_FALSE(IsWindow(question) && IsWindowVisible(question));
    EXPECT_TRUE(program.MessageBoxes().empty());
  }
}

TEST(StartUp, EndsAfterOneMessageWithoutItsDriveLibrary) {
  struct Case {
    DriveLibrary library;
    const wchar_t* message;
  };
  const Case cases[] = {
      {DriveLibrary::Missing, L"Cannot find library GetNuvraDrives.DLL"},
      {DriveLibrary::WithoutExport, L"Cannot find entrypoint \"GetNuvraDriveLetter\" \r in GetNuvraDrives.DLL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.message));
    // Only the fixture folder is the program's: no other copy of the library is in reach.
    FixtureFolder folder("startup_library", c.library);
    WriteCatalogue(folder, kImages);
    Program program = Program::Launch(folder.Exe(), folder.Path());
    HWND question = program.WaitForDialog(kModelDialogCaption);
    ASSERT_NE(question, nullptr);
    // Accepts the preselected model; the missing library must show up after this answer, not
    // before the question.
    Click(FindControl(question, IDOK));

    // Watch for the main window all the way to the message, not only once.
    bool mainWindowSeen = false;
    // Each poll looks for the main window first and then for the message. The flag stays set once
    // raised, so a window that appeared briefly and closed again before the message is still
    // caught.
    MessageBoxSeen box = WaitFor([&] {
      mainWindowSeen = mainWindowSeen || program.WaitForMainWindow(0ms) != nullptr;
      return program.WaitForMessageBox(0ms);
    });
    ASSERT_TRUE(box) << "no message";
    EXPECT_EQ(Ascii(box.text), Ascii(c.message));
    // Counted while the first message is still open, so a second one shown beside it would be
    // noticed.
    EXPECT_EQ(program.MessageBoxes().size(), 1u);
    EXPECT_FALSE(mainWindowSeen || program.WaitForMainWindow(0ms)) << "main window shown";
    // The message has to be closed before the wait for the end, since an open modal box keeps the
    // program running.
    ASSERT_TRUE(program.Dismiss(box));

    const std::optional<DWORD> exit = program.WaitForExit();
    // If the program does not end, the texts of the boxes still open are reported before the
    // assertion stops the test, as they may show what it is waiting for.
    if (!exit) {
      for (const MessageBoxSeen& more : program.MessageBoxes()) {
        ADD_FAILURE() << "a further message: " << Ascii(more.text);
      }
    }
    ASSERT_TRUE(exit.has_value()) << "the program did not end";
  }
}

TEST(StartUp, AboutBoxShowsTheProgramVersion) {
  FixtureFolder folder("startup_about");
  WriteCatalogue(folder, kImages);
  RunningCastorel castorel = StartCastorel(folder);
  ASSERT_NE(castorel.frame, nullptr);

  PostCommand(castorel.frame, kAboutCommand);
  HWND about = castorel.program.WaitForDialog(kAboutCaption);
  ASSERT_NE(about, nullptr) << "no About box";
  EXPECT_EQ(Ascii(WindowText(FindControl(about, kAboutVersionText))), "NUVRA VI640/680 firmware updater V 3.0.0.0");
  Click(FindControl(about, IDOK));
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(about); })) << "OK left the About box open";
}

// Nothing here answers a dialog, so a question on Exit would hold the program and the wait below
// would return no exit code.
TEST(StartUp, ExitEndsTheProgramWithoutAQuestion) {
  FixtureFolder folder("startup_exit");
  WriteCatalogue(folder, kImages);
  RunningCastorel castorel = StartCastorel(folder);
  ASSERT_NE(castorel.frame, nullptr);

  PostCommand(castorel.frame, kExitCommand);
  const std::optional<DWORD> exit = castorel.program.WaitForExit();
  ASSERT_TRUE(exit.has_value()) << "still running after Exit";
  // Ending is not enough: the exit code must also be 0.
  EXPECT_EQ(*exit, 0u);
}

}  // namespace
}  // namespace castorel::ui
