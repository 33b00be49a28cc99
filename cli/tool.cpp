// The command-line tool for both platforms. Parses the command line with one CLI11 subcommand
// per command; each command's callback does its work and leaves the exit status.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/output/text_wrap.h"
#include "cli/support/history_store.h"
#include "cli/platform/self_helper.h"
#include "cli/platform/platform_commands.h"
#include "cli/platform/platform_help.h"
#include "cli/platform/standard_streams.h"
#include "cli/platform/terminal_kind.h"
#include "cli/tool.h"

namespace {

using castorel::cli::ExitCode::kUsage;

// Help on a terminal wraps at its width as the tool's other prose does, each option's lines
// under its description; into a file or a pipe it stays as CLI11 lays it out.
class WrappingFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    return castorel::cli::WrapHelpText(CLI::Formatter::make_help(app, std::move(name), mode),
                                       castorel::cli::ProseColumnsOf(1));
  }
};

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

// An empty value for an option that takes a path, a number, a port or a model ("--backup ''",
// "--wait="): an unset variable in a script must not quietly become "no backup", "the default
// image" or "wait forever". Where the empty value stands, or empty when there is none.
std::string EmptyValueAt(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.size() > 3 && word.starts_with("--") && word.ends_with("=")) return "in " + word;
    if (!word.empty()) continue;
    return i > 1 ? std::string("after ") + argv[i - 1] : std::string("as the first argument");
  }
  return {};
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
  // Before the commands are added: each takes its formatter from the tool.
  app.formatter(std::make_shared<WrappingFormatter>());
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

  if (const std::string where = EmptyValueAt(argc, argv); !where.empty()) {
    std::fprintf(stderr, "%s: an empty value %s\nRun with --help for more information.\n", name.c_str(), where.c_str());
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
