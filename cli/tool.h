#pragma once
// The tool behind each platform's entry point, with its arguments as UTF-8.

namespace castorel::cli {

int RunTool(int argc, char** argv);

}  // namespace castorel::cli
