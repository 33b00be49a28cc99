/*
 * Supplies the Windows wording of the help: the command name, a short footer, the long manual text
 * and the description of a port option. Each function returns a pointer to a string literal, so
 * the text lives as long as the process and callers neither free nor change it. Nothing is
 * computed and no state is shared. The longer texts repeat some rules in different words, such as
 * the exit codes, the settings and which ports are accepted, so a change of behaviour has to be
 * carried through each text that mentions it.
 */
#include "cli/platform_help.h"

namespace castorel::cli {

// Windows compares file names without regard to case, so typing castorel would also match
// Castorel.exe, which the manual text treats as a separate program. The texts below spell
// castorel-cli out themselves, so a new name here does not reach them.
const char* ToolName() { return "castorel-cli"; }

const char* HelpFooter() {
  // The compiler joins adjacent literals with nothing between them, so each piece carries its own
  // space or \n at the seam. The percent signs around LOCALAPPDATA make the text unfit as a printf
  // format; it has to be passed as an argument. 130 is 128 plus 2, the number a Linux shell gives
  // for SIGINT, but here it is an ordinary exit code and not an end by signal.
  return "Exit codes: 0 done, 1 failed, 2 usage error, 3 nothing to do (no device found); a flash stopped by "
         "Ctrl+C or Ctrl+Break is recorded as interrupted (0xF108) and then ends with 130\n"
         "Output: results on stdout (--json: only the JSON); progress, and why a device failed with what to do, on "
         "stderr. A console without virtual-terminal processing gets progress lines\n"
         "History: %LOCALAPPDATA%\\Castorel\\history.jsonl\n"
         "Settings (environment): CASTOREL_VENDOR_ID, CASTOREL_SAMBA_PORTS (';'-separated ports to treat as monitors, "
         "also read from HKCU\\Software\\Velkora\\Castorel, value SambaPorts)";
}

// Goes further than HelpFooter and can be read without it. Scripts can build on what it promises:
// the "format" number 1, the JSON field names, codes written as hex text and the exit codes. Such
// a sentence may change only together with the code that produces the output.
const char* ManualFooter() {
  return "castorel-cli writes a firmware image into the flash of a NUVRA VI640 or VI680. The device's AT91SAM7S "
         "microcontroller is reached through its SAM-BA boot monitor, a USB serial port (USB ID 03EB:6124, for "
         "example COM3). The tool uploads a flash applet into the chip's SRAM, writes the image through it and "
         "resets the chip. Firmware images are found in the folder firmware of a firmware folder (--dir, default "
         "the current folder) and Bluetooth update files in its folder updates; an image's name gives its model "
         "and version: VI640_3_1_2.bin is version 3.1.2 for the VI640, and the newest version of a model is its "
         "current image. Every command accepts --help.\n"
         "\n"
         "Ports: scan lists each boot monitor by its COM port; flash --port takes COM3, \\\\.\\COM3 or the boot "
         "library's name \\usb\\COM3. A COM port of a USB "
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
         "Output: the plan, each good device's result and the summary table of several devices go to stdout, "
         "with --json only the JSON; progress lines, and for each failed device its result, what it means and "
         "what to do, go to stderr, so that they reach the console when stdout is redirected. Explanations are "
         "wrapped at word boundaries to the console's width. A console that takes virtual-terminal sequences "
         "shows one live line per device; any other console, a file or a pipe gets a line per stage.\n"
         "JSON: with --json each command prints one JSON object whose first field, \"format\", is the version "
         "of its shape (1); scan, flash, info, read and verify list their devices in \"devices\", one port or "
         "many; result codes, "
         "HRESULTs and chip IDs are hex texts (\"0x0000F003\") with the code's name beside (\"result_name\"); "
         "times are ISO 8601 UTC.\n"
         "Reading a device: info shows the chip, the monitor's version, the security bit, the GPNVM bits and the "
         "locked regions, and names the catalogue image of either model whose bytes the flash holds (the current "
         "image, older or newer), or \"blank\", or the SHA-256 of what it holds when no image matches. read saves "
         "the flash (or its first --size N bytes) into a file, written whole or not at all; verify compares it with "
         "an image, reading only the image's length (exit 1 when it differs; its JSON's \"comparison\" is equal, "
         "differs or could_not_read); flash --backup PATH saves the flash "
         "before the run (a new file for one device, an existing folder for several). None of these writes to the "
         "device or runs code on it.\n"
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
         "  castorel-cli flash --all --image VI640_3_1_2.bin --json\n"
         "  castorel-cli info --port COM3 --dir \"%USERPROFILE%\\nuvra\"\n"
         "  castorel-cli read --port COM3 device.bin\n"
         "  castorel-cli verify --port COM3 --image device.bin\n"
         "  castorel-cli flash --port COM3 --model VI640 --backup before.bin";
}

// AddReadCommand uses this text for its own --port option, so an edit here changes the help of
// read as well.
const char* FlashPortHelp() {
  // Speaks of USB ports only. The manual text adds that a port with no USB device is taken as it
  // is and that the console is refused, so a change to the port rule touches both.
  return "Boot monitor port: COM3 (as scan lists it), \\\\.\\COM3 or the boot library's name \\usb\\COM3; give it "
         "again for more devices. A "
         "COM port of a USB device must be a boot monitor (03EB:6124) unless it is listed in CASTOREL_SAMBA_PORTS "
         "or --any-port is given";
}

}  // namespace castorel::cli
