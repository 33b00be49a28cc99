// Which scanned device name the wizard's wait page takes.
#include "samba/usb_monitor_name.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using castorel::FirstUsbMonitorName;
using castorel::StartsWithUsbPrefix;

std::wstring Widen(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// A scan table over the given names; a null pointer in `names` stays a null entry.
struct ScanTable {
  explicit ScanTable(std::vector<const char*> names) : storage(names.size()) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == nullptr) continue;
      storage[i] = names[i];
      entries.at(i) = storage[i].data();
    }
  }
  std::vector<std::string> storage;
  std::array<char*, 20> entries{};
};

TEST(UsbMonitorName, PrefixComparedOverFourCharactersIgnoringCase) {
  struct Case {
    const wchar_t* name;
    bool usb;
  } const cases[] = {
      {L"\\usb\\ARM0", true}, {L"\\USB\\COM9", true}, {L"\\uSb", true},      {L"\\usbX", true},
      {L"\\us", false},       {L"", false},           {L"COM9", false},      {L"usb\\ARM0", false},
      {L"/usb/ARM0", false},  {L"\\usc\\x", false},   {L" \\usb\\x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StartsWithUsbPrefix(c.name), c.usb) << std::string(c.name, c.name + wcslen(c.name));
}

TEST(UsbMonitorName, FirstMatchingEntryWinsWithItsWholeName) {
  ScanTable table({"COM1", "\\USB\\ARM7S512-0001", "\\usb\\second"});
  const auto found = FirstUsbMonitorName(table.entries.data(), 20, &Widen);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, L"\\USB\\ARM7S512-0001");
}

TEST(UsbMonitorName, NoMatchCases) {
  // A null entry ends the list even when later entries hold USB names.
  ScanTable nullFirst({nullptr, "\\usb\\ARM0"});
  EXPECT_FALSE(FirstUsbMonitorName(nullFirst.entries.data(), 20, &Widen));
  ScanTable nullBetween({"COM1", nullptr, "\\usb\\ARM0"});
  EXPECT_FALSE(FirstUsbMonitorName(nullBetween.entries.data(), 20, &Widen));
  ScanTable shortName({"\\us", "usb"});
  EXPECT_FALSE(FirstUsbMonitorName(shortName.entries.data(), 20, &Widen));
  // Twenty names and none of them USB: nothing is read past the table.
  std::vector<const char*> full(20, "COM3");
  ScanTable fullTable(full);
  EXPECT_FALSE(FirstUsbMonitorName(fullTable.entries.data(), 20, &Widen));
}

TEST(UsbMonitorName, LastSlotStillCounts) {
  std::vector<const char*> names(19, "COM3");
  names.push_back("\\usb\\last");
  ScanTable table(names);
  EXPECT_EQ(FirstUsbMonitorName(table.entries.data(), 20, &Widen).value_or(L""), L"\\usb\\last");
}

}  // namespace
