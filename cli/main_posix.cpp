// castorel: the Linux command-line tool.

#include <csignal>

#include "cli/tool.h"

int main(int argc, char** argv) {
  // A write past a file-size limit then fails with EFBIG, which the tool reports and cleans up
  // after, instead of ending the process with the file half written.
  std::signal(SIGXFSZ, SIG_IGN);
  return castorel::cli::RunTool(argc, argv);
}
