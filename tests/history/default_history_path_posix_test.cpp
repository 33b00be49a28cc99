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
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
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
