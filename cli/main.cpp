// castorel: the native command-line tool. Dispatches to one subcommand by name.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"

namespace {

// One subcommand: name must equal the first argument exactly, synopsis is its usage text, and run
// takes the arguments after the name and returns the exit code.
struct Command {
  std::string_view name;
  std::string_view synopsis;
  int (*run)(const std::vector<std::string>& args);
};

constexpr Command kCommands[] = {
    {"list", "list [--dir DIR] [--model VI640|VI680] [--json]\n"
             "      show the firmware images and update files found in DIR and the title text",
     RunListCommand},
    {"flash", "flash --port PORT [--model VI640|VI680] [--image FILE] [--dir DIR]\n"
              "      write the model's current image in DIR (or FILE) through the boot monitor on PORT", RunFlashCommand},
    {"scan", "scan\n      list the SAM-BA boot monitors attached", RunScanCommand},
};

void PrintUsage(std::FILE* out) {
  std::fputs("usage: castorel <command> [options]\n\ncommands:\n", out);
  for (const Command& command : kCommands) {
    // A string_view need not end in a null, so its length is passed too; %.*s takes that length as
    // an int.
    std::fprintf(out, "  %.*s\n", static_cast<int>(command.synopsis.size()), command.synopsis.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong use prints the usage to stderr and returns 2, while help that was asked for goes to
  // stdout and returns 0.
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    // argc is at least 2 here, so the range is valid; with argc 2 it is empty.
    if (command.name == name) return command.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "castorel: unknown command '%s'\n\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
