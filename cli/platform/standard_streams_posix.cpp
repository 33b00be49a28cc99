#include "cli/platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace castorel::cli {

void SecureStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) std::abort();  // nothing safe to write to and no way to say so
  }
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace castorel::cli
