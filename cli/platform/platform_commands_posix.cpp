#include "cli/platform/platform_commands.h"

namespace castorel::cli {

// The Debian package needs no help from the tool.
void AddPlatformCommands(CLI::App&, int&) {}

}  // namespace castorel::cli
