// castorel: the Linux command-line tool.

#include "cli/tool.h"

int main(int argc, char** argv) { return castorel::cli::RunTool(argc, argv); }
