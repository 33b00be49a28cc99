// Text formatted into strings: nothing cut, whatever its length.

#include <gtest/gtest.h>

#include <string>

#include "cli/output/text_format.h"

namespace castorel::cli {
namespace {

TEST(FormatText, KeepsTextOfAnyLength) {
  const std::string device = "/dev/serial/by-path/" + std::string(700, 'p');
  EXPECT_EQ(FormatText("%s: %-13s|", device.c_str(), "write"), device + ": write        |");
  EXPECT_EQ(FormatText("%s", ""), "");
  EXPECT_EQ(ChipIdText(0x940), "0x00000940");
  EXPECT_EQ(ChipIdText(0x270B0940), "0x270B0940");
}

}  // namespace
}  // namespace castorel::cli
