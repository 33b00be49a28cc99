#pragma once
// What the help says that differs between the platforms: the name a user types, and where the
// tool keeps its files, which signals stop it and which settings it reads.

namespace castorel::cli {

// "castorel" on Linux; "castorel-cli" on Windows, where "castorel" is the program's own name.
const char* ToolName();

// The closing paragraphs of every help text: exit codes, files, settings.
const char* HelpFooter();

}  // namespace castorel::cli
