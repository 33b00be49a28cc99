#pragma once
// Whether a port named on the command line is there now, for --wait: on Linux the device file (a
// simulator's link followed), on Windows a COM port that opens or that another program holds.
// Each platform has its own file.

#include <string>

namespace castorel::cli {

bool PortPresent(const std::string& port);

// Whether an open that failed for `reason` may work a moment later on a port that has just
// appeared: on Linux udev may apply the port's rule (its group, its mode) only after the node
// is there ("Permission denied"), or the node may come and go as it settles ("No such file").
bool OpenMayStillSettle(const std::string& reason);

// Tells one appearance of a port from the next under the same name (the kernel gives a new
// device the tty name of one just gone): on Linux the device file's inode, which is made anew
// each time; empty where there is none to tell (absent, or a COM port).
std::string PortAppearance(const std::string& port);

}  // namespace castorel::cli
