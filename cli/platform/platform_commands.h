#pragma once
// Commands that only one platform has. They are for the installer, not for users, and are left
// out of the help.

#include <CLI/CLI.hpp>

namespace castorel::cli {

void AddPlatformCommands(CLI::App& app, int& exitCode);

}  // namespace castorel::cli
