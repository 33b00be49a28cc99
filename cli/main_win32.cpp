// castorel-cli.exe: the Windows command-line tool. Arguments come as UTF-16 so that any path
// reaches it whole (the narrow arguments would pass through the ANSI code page and lose what
// it cannot hold); the tool works in UTF-8. "/?" (or "-?"), the Windows way to ask for help, is --help.

#include <string>
#include <string_view>
#include <vector>

#include "cli/tool.h"
#include "common/text_encoding.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const bool help = i > 0 && (std::wstring_view(argv[i]) == L"/?" || std::wstring_view(argv[i]) == L"-?");
    arguments.push_back(help ? "--help" : castorel::Utf8FromWide(argv[i]));
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return castorel::cli::RunTool(argc, pointers.data());
}
