// The command-line tool for both platforms. Parses the command line with one CLI11 subcommand
// per command; each command's callback does its work and leaves the exit status.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/support/history_store.h"
#include "cli/platform/self_helper.h"
#include "cli/platform/platform_commands.h"
#include "cli/platform/platform_help.h"
#include "cli/platform/standard_streams.h"
#include "cli/tool.h"

namespace {

using castorel::cli::ExitCode::kUsage;

// castorel help [COMMAND]: the same text as --help.
void AddHelpCommand(CLI::App& app, int& exitCode) {
  auto topic = std::make_shared<std::string>();
  CLI::App* help = app.add_subcommand("help", "Show the help of the tool or of one command");
  help->add_option("command", *topic, "The command to explain");
  help->callback([&app, topic, &exitCode] {
    if (topic->empty()) {
      // Not app.help(): with a command parsed it shows that command's help.
      std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    } else {
      CLI::App* command = nullptr;
      try {
        command = app.get_subcommand(*topic);
      } catch (const CLI::OptionNotFound&) {
      }
      if (command == nullptr) throw CLI::ValidationError("help", "unknown command '" + *topic + "'");
      std::cout << command->help(app.get_name());
    }
    exitCode = castorel::cli::ExitCode::kDone;
  });
}

}  // namespace

int castorel::cli::RunTool(int argc, char** argv) {
  // Before anything is opened.
  castorel::cli::SecureStandardStreams();
  // The tool's own helper process, started by the tool alone.
  if (argc >= 2 && std::string(argv[1]) == castorel::cli::kSelfHelperCommand) {
    return castorel::cli::RunHistoryHelper(std::vector<std::string>(argv + 2, argv + argc));
  }
  const std::string name = castorel::cli::ToolName();
  CLI::App app{name + ": updates the firmware of NUVRA VI640/VI680 devices through the SAM-BA boot monitor", name};
  app.set_version_flag("--version", name + " " CASTOREL_VERSION);
  app.footer(castorel::cli::ManualFooter());
  app.require_subcommand(1);
  // -v and -q may stand before or after the command's name.
  app.fallthrough();

  castorel::cli::OutputOptions output;
  output.arguments.assign(argv, argv + argc);
  app.add_flag("-v,--verbose", output.verbose, "Each monitor command and reply, with times, on stderr");
  app.add_flag("-q,--quiet", output.quiet, "No progress lines, only results and errors");

  int exitCode = castorel::cli::ExitCode::kDone;
  AddHelpCommand(app, exitCode);
  castorel::cli::AddListCommand(app, output, exitCode);
  castorel::cli::AddScanCommand(app, output, exitCode);
  castorel::cli::AddFlashCommand(app, output, exitCode);
  castorel::cli::AddHistoryCommand(app, output, exitCode);
  castorel::cli::AddInfoCommand(app, output, exitCode);
  castorel::cli::AddReadCommand(app, output, exitCode);
  castorel::cli::AddVerifyCommand(app, output, exitCode);
  castorel::cli::AddPlatformCommands(app, exitCode);
  for (CLI::App* command : app.get_subcommands({})) command->footer(castorel::cli::HelpFooter());

  // CLI11 would only say that a command is required.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word.front() == '-') continue;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands({})) known = known || command->check_name(word);
    if (known) break;
    std::fprintf(stderr, "%s: unknown command '%s'\nRun with --help for more information.\n", name.c_str(),
                 word.c_str());
    return kUsage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version end with 0; every other parse error is a usage error.
    const int code = app.exit(error);
    return code == 0 ? 0 : kUsage;
  }
  return exitCode;
}
