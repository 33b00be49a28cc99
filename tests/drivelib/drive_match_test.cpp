/*
 * Checks how the device's drive is picked from a list of described drives and how volume labels
 * are compared, without touching real drives. Small helpers build removable and fixed drives, and
 * a table passes them in order together with the wanted label. The answer is the letter of the
 * first drive that meets all conditions, or 0. The label comparison is then tested alone at the
 * edges of its case folding.
 */
#include "drivelib/drive_match.h"

#include <gtest/gtest.h>

namespace castorel {
namespace {

// With present set to false the label stays filled in, as for a stick that was pulled while its
// label is still remembered.
DriveFacts Stick(char letter, const wchar_t* label, bool present = true) { return {letter, true, present, label}; }
DriveFacts Disk(char letter, const wchar_t* label) { return {letter, false, true, label}; }

struct Case {
  const char* what;
  std::vector<DriveFacts> drives;
  const wchar_t* wanted;
  char expected;
};

TEST(FindDeviceDrive, TakesFirstPresentRemovableDriveWithTheLabel) {
  const Case cases[] = {
      {"no drives", {}, L"NUVRA", 0},
      {"the device's stick", {Disk('C', L"SYSTEM"), Stick('E', L"NUVRA")}, L"NUVRA", 'E'},
      {"label case ignored", {Stick('F', L"nuvra")}, L"NUVRA", 'F'},
      {"fixed disk with the label passed over", {Disk('D', L"NUVRA"), Stick('G', L"NUVRA")}, L"NUVRA", 'G'},
      {"pulled stick with a cached label passed over",
       {Stick('E', L"NUVRA", false), Stick('H', L"NUVRA")},
       L"NUVRA",
       'H'},
      {"first of two sticks", {Stick('E', L"NUVRA"), Stick('F', L"NUVRA")}, L"NUVRA", 'E'},
      {"another stick only", {Stick('E', L"BACKUP")}, L"NUVRA", 0},
      {"longer label is another label", {Stick('E', L"NUVRA2")}, L"NUVRA", 0},
      {"configured label", {Stick('E', L"NUVRA"), Stick('K', L"LAB 7")}, L"lab 7", 'K'},
      {"no label wanted, unlabelled stick not taken", {Stick('E', L"")}, L"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindDeviceDrive(c.drives, c.wanted), c.expected) << c.what;
  }
}

TEST(SameVolumeLabel, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameVolumeLabel(L"Nuvra_1", L"NUVRA_1"));
  EXPECT_FALSE(SameVolumeLabel(L"NUVRA", L"NUVR"));
  // These pairs differ by 0x20, just as A and a do (0x40 and 0x60, 0x5B and 0x7B). Folding by that
  // bit alone, without a range check, would make them equal.
  EXPECT_FALSE(SameVolumeLabel(L"@", L"`"));  // neighbours of the letter ranges stay apart
  EXPECT_FALSE(SameVolumeLabel(L"[", L"{"));
}

}  // namespace
}  // namespace castorel
