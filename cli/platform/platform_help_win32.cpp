/*
 * Supplies the Windows wording of the same help functions. All the texts here are constants, and
 * the manual comes ready-made from the included castorel_manual.h, so nothing is put together at
 * run time.
 */
#include "cli/platform/platform_help.h"

#include "castorel_manual.h"

namespace castorel::cli {

const char* ToolName() { return "castorel-cli"; }

const char* HelpFooter() {
  // The exit codes 0 to 3 repeat the ExitCode constants and must stay in step with them. The
  // adjacent literals join without a separator, so each piece carries its own space or newline at
  // the seam.
  return "Exit codes: 0 done, 1 failed, 2 usage error, 3 nothing to do (no device found), also when none came "
         "within --wait's time; a flash stopped by Ctrl+C or Ctrl+Break is recorded as interrupted (0xF108) and then "
         "ends with 130 "
         "(flash --watch: 0 when every device finished well, else 1)\n"
         "Output: results on stdout (--json: only the JSON); progress, and why a device failed with what to do, on "
         "stderr. A console without virtual-terminal processing gets progress lines\n"
         "History: %LOCALAPPDATA%\\Castorel\\history.jsonl\n"
         "Settings (environment): CASTOREL_VENDOR_ID, CASTOREL_SAMBA_PORTS (';'-separated ports to treat as monitors, "
         "also read from HKCU\\Software\\Velkora\\Castorel, value SambaPorts), CASTOREL_RESTART_TIMEOUT (seconds, "
         "value RestartTimeout)";
}

// The man page as rendered for Windows at build time: this platform has no man command.
const char* ManualFooter() { return kCastorelManual; }

const char* FlashPortHelp() {
  return "Boot monitor port: COM3 (as scan lists it), \\\\.\\COM3 or the boot library's name \\usb\\COM3; give it "
         "again for more devices. A "
         "COM port of a USB device must be a boot monitor (03EB:6124) unless it is listed in CASTOREL_SAMBA_PORTS "
         "or --any-port is given";
}

// A phrase without capital or full stop, like its POSIX counterpart, so it can stand inside a
// sentence.
const char* PortsWithoutUsbText() { return "a virtual COM port, such as a simulator's"; }

}  // namespace castorel::cli
