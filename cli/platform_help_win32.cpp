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

const char* ManualFooter() {
  return "castorel-cli writes a firmware image into the flash of a NUVRA VI640 or VI680. The device's AT91SAM7S "
         "microcontroller is reached through its SAM-BA boot monitor, a USB serial port (USB ID 03EB:6124, for "
         "example COM3). The tool uploads a flash applet into the chip's SRAM, writes the image through it and "
         "resets the chip. Firmware images are found in the folder firmware of a firmware folder (--dir, default "
         "the current folder) and Bluetooth update files in its folder updates; an image's name gives its model "
         "and version: VI640_3_1_2.bin is version 3.1.2 for the VI640, and the newest version of a model is its "
         "current image. Every command accepts --help.\n"
         "\n"
         "Ports: flash --port takes COM3, \\\\.\\COM3 or a \\usb\\COM3 name that scan lists. A COM port of a USB "
         "device must be a boot monitor (03EB:6124) unless it is listed in CASTOREL_SAMBA_PORTS or --any-port is "
         "given; a port with no USB device is taken as it is. The console is refused, and naming one port twice "
         "is a usage error.\n"
         "\n"
         "Stopping: the first Ctrl+C (or Ctrl+Break) during flash lets each device finish the piece of work in "
         "progress and stops it before the next: no reset is sent, so the device stays in its boot monitor with "
         "its flash partly written. The result (0xF108, interrupted) is printed and recorded in the history, a line "
         "says that running the same command again completes the update, and the tool ends with exit code 130. "
         "A second Ctrl+C ends it at once.\n"
         "\n"
         "Exit codes: 0 done, 1 failed, 2 usage error, 3 nothing to do (no device found), 130 stopped by Ctrl+C "
         "after the run was recorded.\n"
         "\n"
         "Environment: CASTOREL_SAMBA_PORTS, serial ports to report as boot monitors besides those found by their "
         "USB ID, separated by semicolons (also the value SambaPorts of HKCU\\Software\\Velkora\\Castorel); "
         "CASTOREL_VENDOR_ID, the maker's USB vendor ID that the device search matches.\n"
         "\n"
         "Files: applets\\applet-flash-at91sam7s512.bin in the installation (beside bin, where castorel-cli.exe "
         "is), the flash applet; it is never taken from DIR or the current folder (--applet FILE names another). "
         "%LOCALAPPDATA%\\Castorel\\history.jsonl, the update history of this user's runs of "
         "castorel-cli, one JSON record a line, appended after each result is printed (a history whose "
         "file system does not answer within 5 s is reported and written once it does); Castorel.exe keeps no "
         "history.\n"
         "\n"
         "Examples:\n"
         "  castorel-cli list --dir \"%USERPROFILE%\\nuvra\"\n"
         "  castorel-cli scan\n"
         "  castorel-cli flash --port COM3 --model VI640 --dir \"%USERPROFILE%\\nuvra\"\n"
         "  castorel-cli flash --all --image VI640_3_1_2.bin --json";
}

const char* FlashPortHelp() {
  return "Boot monitor port: COM3, \\\\.\\COM3 or a \\usb\\COM3 name from scan; give it again for more devices. A "
         "COM port of a USB device must be a boot monitor (03EB:6124) unless it is listed in CASTOREL_SAMBA_PORTS "
         "or --any-port is given";
}

}  // namespace castorel::cli
