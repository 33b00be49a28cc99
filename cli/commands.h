#pragma once
// The subcommands of the castorel tool. Each adds its own CLI11 subcommand object, whose
// callback runs the command and stores its exit status. A new command is one declaration here,
// one line in tool.cpp and its own source file.

#include <CLI/CLI.hpp>

#include "cli/output/output_options.h"

namespace castorel::cli {

void AddListCommand(CLI::App& app, const OutputOptions& output, int& exitCode);
void AddScanCommand(CLI::App& app, const OutputOptions& output, int& exitCode);
void AddFlashCommand(CLI::App& app, const OutputOptions& output, int& exitCode);
void AddHistoryCommand(CLI::App& app, const OutputOptions& output, int& exitCode);
void AddInfoCommand(CLI::App& app, const OutputOptions& output, int& exitCode);
void AddReadCommand(CLI::App& app, const OutputOptions& output, int& exitCode);
void AddVerifyCommand(CLI::App& app, const OutputOptions& output, int& exitCode);

// Options shared by several commands.
CLI::Option* AddModelOption(CLI::App& command, std::string& model, const std::string& description);
// --dir: an existing folder.
CLI::Option* AddFolderOption(CLI::App& command, std::string& folder, const std::string& description);

}  // namespace castorel::cli
