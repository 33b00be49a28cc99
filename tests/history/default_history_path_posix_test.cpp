/*
 * Checks which path the history file gets on POSIX by setting HOME and XDG_STATE_HOME for each
 * case and comparing the result as text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "history/update_history.h"

namespace castorel {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied at once, because setenv or unsetenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  // Empty when the variable did not exist before, so that the destructor removes it instead of
  // leaving it set to an empty text.
  std::optional<std::string> m_old;
};

TEST(DefaultHistoryPath, FollowsTheStateHomeRules) {
  struct Case {
    const char* stateHome;
    const char* expected;
  };
  const Case cases[] = {
      {"/var/tmp/state", "/var/tmp/state/castorel/history.jsonl"},
      {nullptr, "/home/tester/.local/state/castorel/history.jsonl"},
      {"", "/home/tester/.local/state/castorel/history.jsonl"},
      {"relative/state", "/home/tester/.local/state/castorel/history.jsonl"},
  };
  const ScopedEnv home("HOME", "/home/tester");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stateHome ? c.stateHome : "(unset)");
    const ScopedEnv state("XDG_STATE_HOME", c.stateHome);
    EXPECT_EQ(DefaultHistoryPath().string(), c.expected);
  }
}

}  // namespace
}  // namespace castorel
