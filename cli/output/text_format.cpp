#include "cli/output/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace castorel::cli {

std::string FormatText(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list measure;
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    // vsnprintf writes the terminating zero too; std::string keeps room for it past size().
    text.resize(static_cast<std::size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  }
  va_end(arguments);
  return text;
}

std::string ChipIdText(std::uint32_t chipId) { return FormatText("0x%08X", chipId); }

}  // namespace castorel::cli
