#pragma once
// POSIX only: what a process that ends on a signal needs of its open serial ports.

namespace castorel {

// Puts the terminal settings each open port had before it opened back in place. Calls only
// tcsetattr, so a signal handler may use it just before the process ends.
void RestoreOpenPortSettings() noexcept;

}  // namespace castorel
