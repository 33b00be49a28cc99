/*
 * Picks the history file's place: under XDG_STATE_HOME when that is an absolute path, otherwise
 * under .local/state in the home folder.
 */
#include "history/update_history.h"

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/setting.h"

namespace castorel {

std::filesystem::path DefaultHistoryPath() {
  // The base directory rules ignore a relative XDG_STATE_HOME.
  if (const std::optional<std::string> state = Utf8SettingFromEnvironment("XDG_STATE_HOME");
      state && (*state)[0] == '/') {
    return std::filesystem::path(*state) / "castorel" / "history.jsonl";
  }
  std::string home = Utf8SettingFromEnvironment("HOME").value_or("");
  if (home.empty()) {
    // The user database stands in when HOME gives nothing; if it has no folder either, the result
    // is an empty path.
    const passwd* user = getpwuid(getuid());
    if (user != nullptr && user->pw_dir != nullptr) home = user->pw_dir;
  }
  if (home.empty()) return {};
  return std::filesystem::path(home) / ".local" / "state" / "castorel" / "history.jsonl";
}

}  // namespace castorel
