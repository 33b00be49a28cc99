#pragma once
// The one way the tool reads a number of seconds (--wait, --restart-timeout and their setting):
// decimal digits with at most one point, blanks around allowed; no sign, exponent, hex or "inf".

#include <chrono>
#include <optional>
#include <string>

namespace castorel::cli {

// The seconds `text` names, rounded up to whole milliseconds, when it is such a number of at
// most `most` seconds; nullopt otherwise.
std::optional<std::chrono::milliseconds> ParseSecondsText(const std::string& text, double most);

}  // namespace castorel::cli
