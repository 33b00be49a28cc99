#include "cli/support/seconds_text.h"

#include <cstdlib>

namespace castorel::cli {

std::optional<std::chrono::milliseconds> ParseSecondsText(const std::string& text, double most) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  const std::string digits = text.substr(start, text.find_last_not_of(" \t") - start + 1);
  if (digits.find_first_not_of("0123456789.") != std::string::npos || digits == "." ||
      digits.find('.') != digits.rfind('.')) {
    return std::nullopt;
  }
  const double seconds = std::strtod(digits.c_str(), nullptr);
  if (!(seconds >= 0.0 && seconds <= most)) return std::nullopt;
  // Rounded up, without the maths library the tool does not otherwise need.
  const double milliseconds = seconds * 1000.0;
  long long whole = static_cast<long long>(milliseconds);
  if (static_cast<double>(whole) < milliseconds) ++whole;
  return std::chrono::milliseconds(whole);
}

}  // namespace castorel::cli
