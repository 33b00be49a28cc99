#pragma once
// What the help says that differs between the platforms: the name a user types, and where the
// tool keeps its files, which signals stop it and which settings it reads.

namespace castorel::cli {

// "castorel" on Linux; "castorel-cli" on Windows, where "castorel" is the program's own name.
const char* ToolName();

// The closing paragraphs of each command's help: exit codes, files, settings.
const char* HelpFooter();

// The closing text of the tool's own help. On Windows, which has no man page, the whole manual,
// rendered from packaging/castorel.1 with its Windows text at build time.
const char* ManualFooter();

// What flash --port takes, with the platform's names of ports.
const char* FlashPortHelp();

// The kinds of port with no USB device above them, in the platform's words: "a pseudo-terminal
// or a simulator" on Linux.
const char* PortsWithoutUsbText();

}  // namespace castorel::cli
