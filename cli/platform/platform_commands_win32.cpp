// user-path add|remove FOLDER: the installer's edit of the user's PATH (HKCU\Environment), done
// here because the installer's own strings are cut at 1024 characters and a PATH is often
// longer. Exit 0 when PATH changed, 3 when there was nothing to do, 1 when it could not be
// changed.

#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/output/output_options.h"
#include "cli/platform/path_list.h"
#include "cli/platform/platform_commands.h"
#include "cli/platform/platform_path.h"
#include "common/registry_key_win32.h"
#include "common/text_encoding.h"

namespace castorel::cli {
namespace {

constexpr wchar_t kEnvironmentKey[] = L"Environment";
constexpr wchar_t kPathValue[] = L"Path";

struct PathValue {
  std::wstring text;
  DWORD type = REG_EXPAND_SZ;  // a new value may hold %VARIABLES%, as Windows' own does
  bool exists = false;
};

std::optional<PathValue> ReadPath(HKEY key) {
  PathValue value;
  DWORD bytes = 0;
  LSTATUS status = ::RegQueryValueExW(key, kPathValue, nullptr, &value.type, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return PathValue{};
  if (status != ERROR_SUCCESS || (value.type != REG_SZ && value.type != REG_EXPAND_SZ)) return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  status = ::RegQueryValueExW(key, kPathValue, nullptr, &value.type, reinterpret_cast<BYTE*>(text.data()), &bytes);
  if (status != ERROR_SUCCESS) return std::nullopt;
  text.resize(wcsnlen(text.c_str(), std::min<std::size_t>(text.size(), bytes / sizeof(wchar_t))));
  value.text = std::move(text);
  value.exists = true;
  return value;
}

bool WritePath(HKEY key, const PathValue& value) {
  if (value.text.empty()) return ::RegDeleteValueW(key, kPathValue) == ERROR_SUCCESS;
  return ::RegSetValueExW(key, kPathValue, 0, value.type, reinterpret_cast<const BYTE*>(value.text.c_str()),
                          static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

int EditUserPath(bool add, const std::string& folderUtf8) {
  const std::wstring folder = WideFromUtf8(folderUtf8);
  RegistryKey key;
  if (!key.Create(HKEY_CURRENT_USER, kEnvironmentKey, KEY_QUERY_VALUE | KEY_SET_VALUE)) {
    std::fprintf(stderr, "castorel-cli user-path: cannot open HKCU\\Environment\n");
    return ExitCode::kFailed;
  }
  std::optional<PathValue> value = ReadPath(key.Get());
  if (!value) {
    std::fprintf(stderr, "castorel-cli user-path: HKCU\\Environment\\Path cannot be read as text\n");
    return ExitCode::kFailed;
  }
  const std::optional<std::wstring> changed =
      add ? PathListWithFolder(value->text, folder) : PathListWithoutFolder(value->text, folder);
  if (!changed) return ExitCode::kNothingToDo;
  value->text = *changed;
  if (!WritePath(key.Get(), *value)) {
    std::fprintf(stderr, "castorel-cli user-path: HKCU\\Environment\\Path cannot be written\n");
    return ExitCode::kFailed;
  }
  // Explorer and new prompts read the environment again; a window that does not answer within
  // the time is skipped.
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kEnvironmentKey),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
  return ExitCode::kDone;
}

}  // namespace

void AddPlatformCommands(CLI::App& app, int& exitCode) {
  auto action = std::make_shared<std::string>();
  auto folder = std::make_shared<std::string>();
  CLI::App* userPath = app.add_subcommand("user-path", "Add FOLDER to the user's PATH, or take it out again");
  userPath->group("");  // for the installer
  userPath->add_option("action", *action, "add or remove")->required()->check(CLI::IsMember({"add", "remove"}));
  userPath->add_option("folder", *folder, "The folder")->required();
  userPath->callback([action, folder, &exitCode] { exitCode = EditUserPath(*action == "add", *folder); });
}

}  // namespace castorel::cli
