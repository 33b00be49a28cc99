#pragma once
// Whether a port named on the command line is there now, for --wait: on Linux the device file (a
// simulator's link followed), on Windows a COM port that opens or that another program holds.
// Each platform has its own file.

#include <string>

namespace castorel::cli {

bool PortPresent(const std::string& port);

}  // namespace castorel::cli
