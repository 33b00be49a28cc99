/*
 * Supplies the POSIX wording of the help: tool name, footers and port descriptions. The texts are
 * constants, except that the manual footer is put together from the common footer on first use.
 * Callers get plain pointers that stay valid until the program's statics are destroyed, and must
 * not free them.
 */
#include "cli/platform/platform_help.h"

#include <string>

namespace castorel::cli {

const char* ToolName() { return "castorel"; }

const char* HelpFooter() {
  // The numbers 0 to 3 repeat the ExitCode constants, so both must change together. The signal
  // numbers are 128 plus the signal, in the order named: SIGINT 2 gives 130, SIGTERM 15 gives 143,
  // SIGHUP 1 gives 129.
  return "Exit codes: 0 done, 1 failed, 2 usage error, 3 nothing to do (no device found), also when none came "
         "within --wait's time; a flash stopped by SIGINT, SIGTERM or SIGHUP is recorded as interrupted (0xF108) and "
         "then ends by "
         "that signal (130, 143, 129; flash --watch: 0 when every device finished well, else 1)\n"
         "Output: results on stdout (--json: only the JSON); progress, and why a device failed with what to do, on "
         "stderr. A terminal whose TERM is unset, dumb or not known to move the cursor gets progress lines\n"
         "History: $XDG_STATE_HOME/castorel/history.jsonl (default ~/.local/state/castorel/history.jsonl)\n"
         "Restart: after a run that succeeded, flash waits up to --restart-timeout seconds for the device to come "
         "back on its USB port as its model (the wait is not part of the run's time)\n"
         "Settings (environment): CASTOREL_VENDOR_ID, CASTOREL_SAMBA_PORTS (';'-separated ports to treat as monitors), "
         "CASTOREL_RESTART_TIMEOUT (seconds, default 15), CASTOREL_SYSFS_ROOT (default /sys), CASTOREL_DEVICE_DIR "
         "(default /dev)";
}

// The man page holds the rest.
const char* ManualFooter() {
  // Static because the returned pointer refers to this string's buffer; a local string would be
  // gone when the function returns.
  static const std::string footer =
      std::string(HelpFooter()) +
      "\nJSON (--json): one object whose first field, \"format\", is the version of its shape; every field is "
      "described in castorel(1), JSON OUTPUT";
  return footer.c_str();
}

const char* FlashPortHelp() {
  return "Boot monitor port: /dev/ttyACM0 (as scan lists it), a simulator's link, or the boot library's name "
         "'\\usb\\ARM0' (quoted), the first one scan lists; give it again for more devices. A port must be a serial "
         "port that is no program's terminal; a USB port must be a boot monitor "
         "(03EB:6124) unless it is listed in CASTOREL_SAMBA_PORTS or --any-port is given";
}

const char* PortsWithoutUsbText() { return "a pseudo-terminal or a simulator"; }

}  // namespace castorel::cli
