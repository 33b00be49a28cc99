/*
 * Returns the Linux wording as string literals, so callers never free it.
 */
#include "cli/platform_help.h"

namespace castorel::cli {

const char* ToolName() { return "castorel"; }

const char* HelpFooter() {
  // The last three numbers are what a shell reports, 128 plus the signal number: SIGINT 2, SIGTERM
  // 15, SIGHUP 1.
  return "Exit codes: 0 done, 1 failed, 2 usage error, 3 nothing to do (no device found); a flash stopped by "
         "SIGINT, SIGTERM or SIGHUP is recorded as interrupted (0xF108) and then ends by that signal (130, 143, 129)\n"
         "History: $XDG_STATE_HOME/castorel/history.jsonl (default ~/.local/state/castorel/history.jsonl)\n"
         "Settings (environment): CASTOREL_VENDOR_ID, CASTOREL_SAMBA_PORTS (';'-separated ports to treat as monitors)";
}

}  // namespace castorel::cli
