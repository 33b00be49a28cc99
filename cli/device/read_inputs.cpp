/*
 * Checks a byte count and an output file name, and gives back a message for the user when one
 * cannot be used. Neither function creates or changes anything on disk.
 */
#include "cli/device/read_inputs.h"

#include <system_error>

#include "cli/platform/platform_path.h"
#include "cli/platform/whole_file_write.h"
#include "common/chip_map.h"

namespace castorel::cli {

namespace fs = std::filesystem;

std::optional<std::size_t> ParseReadSize(std::string_view text, std::string* why) {
  int base = 10;
  std::string_view digits = text;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16;
    digits.remove_prefix(2);
  }
  constexpr std::string_view kDecimal = "0123456789";
  constexpr std::string_view kHex = "0123456789abcdefABCDEF";
  // A bare "0x" leaves no digits and fails here, as do signs, spaces and unit suffixes. The loop
  // below relies on seeing only valid digits.
  if (digits.empty() || digits.find_first_not_of(base == 16 ? kHex : kDecimal) != std::string_view::npos) {
    *why = "not a number (decimal, or hexadecimal after 0x)";
    return std::nullopt;
  }
  std::size_t value = 0;
  for (const char c : digits) {
    // Setting bit 0x20 makes a letter lower case: 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
    const std::size_t digit =
        c <= '9' ? static_cast<std::size_t>(c - '0') : static_cast<std::size_t>((c | 0x20) - 'a' + 10);
    value = value * static_cast<std::size_t>(base) + digit;
    // Stopping at the first value over the limit keeps a very long number from overflowing and
    // wrapping round to an acceptable one.
    if (value > static_cast<std::size_t>(chip::kLargestFlashBytes)) break;
  }
  if (value == 0) {
    *why = "must be at least 1";
    return std::nullopt;
  }
  if (value > static_cast<std::size_t>(chip::kLargestFlashBytes)) {
    *why = "more than the " + std::to_string(chip::kLargestFlashBytes) + " bytes of the largest flash";
    return std::nullopt;
  }
  return value;
}

std::string OutputFileProblem(const fs::path& file, bool replace) {
  const std::string name = Utf8Path(file);
  if (file.empty()) return "no file named";
  if (std::string reserved = ReservedNameProblem(file); !reserved.empty()) return reserved;
  std::error_code ec;
  // Does not follow links, so a link whose target is missing still counts as existing.
  const fs::file_status status = fs::symlink_status(file, ec);
  if (fs::exists(status)) {
    // This check does follow links: a link to a folder is reported as a folder, a link to a file
    // as not a regular file, even with `replace`.
    if (fs::is_directory(fs::status(file, ec))) return "'" + name + "' is a folder";
    if (!fs::is_regular_file(status)) return "'" + name + "' is not a regular file";
    if (!replace) return "'" + name + "' exists; give --force to replace it";
  }
  // A bare name such as "dump.bin" has no parent path and is checked against the current folder.
  const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, ec)) return "the folder of '" + name + "' does not exist";
  return {};
}

}  // namespace castorel::cli
