/*
 * Compares the history path with one built from this process's LOCALAPPDATA.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "history/update_history.h"

namespace castorel {
namespace {

TEST(DefaultHistoryPath, IsCastorelsFileInTheLocalApplicationDataFolder) {
  wchar_t local[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH * 4);
  ASSERT_GT(length, 0u);
  // A buffer that is too small makes the call return the size it needs, leaving no usable text.
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH * 4));
  const std::filesystem::path expected = std::filesystem::path(local) / L"Castorel" / L"history.jsonl";
  EXPECT_EQ(DefaultHistoryPath(), expected);
}

}  // namespace
}  // namespace castorel
