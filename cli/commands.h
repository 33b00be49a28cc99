#pragma once
// The subcommands of the castorel tool. Each takes the arguments after its name and returns
// the process exit status. A new command is one declaration here, one row in main.cpp's table
// and its own source file.

#include <string>
#include <vector>

int RunListCommand(const std::vector<std::string>& args);
int RunFlashCommand(const std::vector<std::string>& args);
int RunScanCommand(const std::vector<std::string>& args);
