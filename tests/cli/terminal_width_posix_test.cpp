// The board's width follows the terminal even when no resize signal arrives, as for a tool
// that is not in the terminal's foreground process group.

#include "cli/platform/terminal_width.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace castorel::cli {
namespace {

TEST(TerminalWidth, AShrinkNobodySignalledIsSeenAtTheNextMeasure) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 40;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  // No SIGWINCH reaches this thread while the size changes.
  sigset_t winch, previous;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &winch, &previous), 0);

  TerminalWidth width(slave);
  EXPECT_EQ(width.Columns(), 120);
  size.ws_col = 50;
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(width.Columns(), 50);

  TerminalWidth none(-1);
  EXPECT_EQ(none.Columns(), std::nullopt) << "no terminal, no width";

  // A signal held back must not end the test process once unblocked.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGWINCH, &ignore, &before);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::sigaction(SIGWINCH, &before, nullptr);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace castorel::cli
