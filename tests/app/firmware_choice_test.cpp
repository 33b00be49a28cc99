// File > Open > Firmware: the list of the model's images, the chosen one loaded and
// titled, Cancel changing nothing. The loaded bytes are read through GET_FIRMWARE.
#include "tests/app/castorel_ui.h"

#include <gtest/gtest.h>

namespace castorel::ui {
namespace {

// For each model the catalogue order differs from newest first, so a list shown merely in this
// order would fail the comparison with the expected entries.
const std::vector<std::string> kImages = {"VI640_3_0_0", "VI640_2_9_9", "VI640_3_1_2", "VI680_1_0_0", "VI680_2_0_1"};

// Reads the list through window messages. An unanswered count becomes 0, and the result is then an
// empty list that cannot match the expected one.
std::vector<std::string> ComboEntries(HWND combo) {
  std::vector<std::string> entries;
  const LRESULT count = Ask(combo, CB_GETCOUNT).value_or(0);
  for (LRESULT i = 0; i < count; ++i) {
    // Cleared for each entry, so an unanswered request adds an empty string and not the text of
    // the entry before.
    wchar_t text[256] = {};
    Ask(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    entries.push_back(Ascii(text));
  }
  return entries;
}

HWND OpenFirmwareChoice(const RunningCastorel& castorel) {
  PostCommand(castorel.frame, kOpenFirmwareCommand);
  return castorel.program.WaitForDialog(kFirmwareDialogCaption);
}

TEST(FirmwareChoice, ListsTheModelsImagesNewestFirstAndLoadsTheChosenOne) {
  struct Case {
    Model model;
    std::vector<std::string> listed;
    // Index into listed and into the combo box alike: 2 picks VI640_2_9_9 in the first case.
    int choice;
    const char* version;
    const wchar_t* title;
  };
  const Case cases[] = {
      {Model::VI640,
       {"VI640_3_1_2", "VI640_3_0_0", "VI640_2_9_9"},
       2,
       "2.9.9",
       L"VI640 Fw: 2.9.9 BT: 1.2 FP: 4.5 - Castorel"},
      {Model::VI680, {"VI680_2_0_1", "VI680_1_0_0"}, 1, "1.0.0", L"VI680 Fw: 1.0.0 BT: 1.2 FP: 4.5 - Castorel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.title));
    FixtureFolder folder("firmware_choice");
    WriteCatalogue(folder, kImages);
    RunningCastorel castorel = StartCastorel(folder, c.model);
    ASSERT_NE(castorel.view, nullptr);
    // At this point the dialog has not been opened, so this is the image loaded at start-up.
    EXPECT_EQ(LoadedImage(castorel), ImageBytes(c.listed.front())) << "newest image not loaded";

    HWND dialog = OpenFirmwareChoice(castorel);
    ASSERT_NE(dialog, nullptr) << "no firmware choice";
    HWND combo = FindControl(dialog, kFirmwareList);
    EXPECT_EQ(ComboEntries(combo), c.listed);
    // The selection must start on the newest image; no answer counts as -1 and fails.
    EXPECT_EQ(Ask(combo, CB_GETCURSEL).value_or(-1), 0);

    // CB_SETCURSEL sends the dialog no selection-change notification, so the dialog hears nothing
    // of the new choice before OK.
    Ask(combo, CB_SETCURSEL, static_cast<WPARAM>(c.choice));
    Click(FindControl(dialog, IDOK));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "OK left the choice open";
    EXPECT_EQ(Ascii(WindowText(castorel.frame)), Ascii(c.title));
    EXPECT_EQ(LoadedImage(castorel), ImageBytes(c.listed[c.choice]));
    EXPECT_EQ(Ascii(LoadedVersion(castorel)), c.version);
  }
}

TEST(FirmwareChoice, CancelKeepsImageAndTitle) {
  FixtureFolder folder("firmware_cancel");
  WriteCatalogue(folder, kImages);
  RunningCastorel castorel = StartCastorel(folder);
  ASSERT_NE(castorel.view, nullptr);
  const std::wstring title = WindowText(castorel.frame);

  HWND dialog = OpenFirmwareChoice(castorel);
  ASSERT_NE(dialog, nullptr);
  // Selects VI640_2_9_9 first, so that Cancel has a changed selection to discard; the image and
  // version expected below are still those of 3.1.2.
  Ask(FindControl(dialog, kFirmwareList), CB_SETCURSEL, 2);
  Click(FindControl(dialog, IDCANCEL));
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "Cancel left the choice open";

  EXPECT_EQ(Ascii(WindowText(castorel.frame)), Ascii(title));
  EXPECT_EQ(LoadedImage(castorel), ImageBytes("VI640_3_1_2"));
  EXPECT_EQ(Ascii(LoadedVersion(castorel)), "3.1.2");
}

}  // namespace
}  // namespace castorel::ui
