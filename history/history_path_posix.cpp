/*
 * Chooses the history path from the environment, falling back from XDG_STATE_HOME to HOME and then
 * to the user database. It only builds the path and creates nothing.
 */
#include "history/update_history.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace castorel {

std::filesystem::path DefaultHistoryPath() {
  // The base directory rules ignore a relative XDG_STATE_HOME.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::filesystem::path(state) / "castorel" / "history.jsonl";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  // The password entry may be absent or name no folder either, so the test is repeated.
  if (home == nullptr || home[0] == '\0') return {};
  return std::filesystem::path(home) / ".local" / "state" / "castorel" / "history.jsonl";
}

}  // namespace castorel
