#include "cli/platform_help.h"

namespace castorel::cli {

const char* ToolName() { return "castorel-cli"; }

const char* HelpFooter() {
  return "Exit codes: 0 done, 1 failed, 2 usage error, 3 nothing to do (no device found); a flash stopped by "
         "Ctrl+C or Ctrl+Break is recorded as interrupted (0xF108) and then ends with 130\n"
         "History: %LOCALAPPDATA%\\Castorel\\history.jsonl\n"
         "Settings (environment): CASTOREL_VENDOR_ID, CASTOREL_SAMBA_PORTS (';'-separated ports to treat as monitors, "
         "also read from HKCU\\Software\\Velkora\\Castorel, value SambaPorts)";
}

}  // namespace castorel::cli
