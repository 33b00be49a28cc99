/*
 * Binds the simulator's command line to a SimOptions through CLI11. Number texts are first checked
 * and rewritten by the validators, so that CLI11's own conversion and the range checks see a form
 * with only one reading. Checks that need the chip model wait for the callback, which runs after
 * the options are parsed, whatever their order on the command line.
 */
#include "sim/sim_options.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace castorel::sim {

namespace {

// CLI11 reads unsigned numbers with base 0: "-1" would wrap and "010" would be octal.
const CLI::Validator kDecimal(
    [](std::string& text) -> std::string {
      // A validator returns the error text, or an empty string to accept. Signs and spaces are
      // refused here too.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return "not a decimal number: '" + text + "'";
      }
      // Drops leading zeros but keeps the last character: "007" becomes "7". For "000" the search
      // gives npos, the minimum is 2, and "0" remains.
      text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
      return {};
    },
    "DECIMAL");

// Hexadecimal with or without 0x, handed on with it so that base 0 reads it as hexadecimal.
const CLI::Validator kHexadecimal(
    [](std::string& text) -> std::string {
      // The prefix goes first, so that only digits are left to check: "0x" alone is refused as
      // empty, while "1F" and "0X1F" both end as "0x1F".
      if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.erase(0, 2);
      if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return "not a hexadecimal number: '" + text + "'";
      }
      text.insert(0, "0x");
      return {};
    },
    "HEX");

// C-style escapes, so that a reply's line end can be given: \n \r \t \\ and \xHH.
std::string DecodeEscapes(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes.push_back(text[i]);
      continue;
    }
    // A backslash at the very end yields a zero character, which matches no case and so ends in
    // the error below.
    const char kind = i + 1 < text.size() ? text[++i] : '\0';
    switch (kind) {
      case 'n': bytes.push_back('\n'); break;
      case 'r': bytes.push_back('\r'); break;
      case 't': bytes.push_back('\t'); break;
      case '\\': bytes.push_back('\\'); break;
      case 'x': {
        // Here i is on the 'x', so i + 1 is at most the text's size and substr cannot throw; too
        // few digits give a shorter string, which the size test refuses.
        const std::string digits = text.substr(i + 1, 2);
        if (digits.size() != 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          throw CLI::ValidationError("--version-reply", "\\x needs two hexadecimal digits");
        }
        bytes.push_back(static_cast<char>(std::stoul(digits, nullptr, 16)));
        // Steps onto the second digit; the loop's own increment then passes it. "\x0A" thus adds
        // the one byte 10.
        i += 2;
        break;
      }
      default:
        throw CLI::ValidationError("--version-reply",
                                   "unknown escape '\\" + std::string(1, kind) + "' (\\n \\r \\t \\\\ \\xHH)");
    }
  }
  return bytes;
}

// Taken from the model table, so that --chip accepts just the names the table holds.
std::vector<std::string> ChipNames() {
  std::vector<std::string> names;
  for (const ChipModel& model : ChipModels()) names.emplace_back(model.name);
  return names;
}

}  // namespace

// The app keeps references to the fields of `options`, and the lambdas one to the whole, so
// `options` must outlive the parsing.
void AddSimOptions(CLI::App& app, SimOptions& options) {
  // The membership check runs before the function, so FindChipModel is only given a name from the
  // table. The names in the help text are written by hand: a new model has to be added there as
  // well.
  app.add_option_function<std::string>(
         "--chip", [&options](const std::string& name) { options.model = FindChipModel(name); }, "chip model")
      ->required()
      ->check(CLI::IsMember(ChipNames()))
      ->option_text("sam7s256|sam7s512 REQUIRED");
  app.add_option("--chip-id", options.chipId, "value of the chip ID register (default: the model's own)")
      ->transform(kHexadecimal)
      ->option_text("HEX");
  app.add_option("--link", options.link,
                 "symbolic link to the pty slave; an old link there is replaced, anything else is an error")
      ->option_text("PATH");
  app.add_flag("--locked", options.locked, "every lock region locked at start");
  // 0 to 3 covers the two bits: 2 sets bit 1 alone, 3 sets both.
  app.add_option("--gpnvm", options.gpnvm,
                 "GPNVM bits set at start (bit 0: brown-out detector, bit 1: brown-out reset)")
      ->transform(kDecimal)
      ->check(CLI::Range(0u, 3u))
      ->option_text("BITS");
  app.add_flag("--secure", options.secure, "the security bit set at start");
  app.add_option("--dump", options.dumpFile, "whole flash written at every chip reset and at exit")
      ->option_text("FILE");
  app.add_option("--report", options.reportFile, "JSON report written at every chip reset and at exit")
      ->option_text("FILE");
  CLI::Option* dropAfter =
      app.add_option("--drop-after", options.dropAfter,
                     "after N commands the device is unplugged: link removed, pty closed; the process stays")
          ->transform(kDecimal)
          ->option_text("N");
  CLI::Option* stallAfter =
      app.add_option(
             "--stall-after", options.stallAfter,
             "after N commands nothing more is executed or answered; the port stays open (not with --drop-after)")
          ->transform(kDecimal)
          ->option_text("N");
  dropAfter->excludes(stallAfter);
  app.add_option("--prog-error-page", options.progErrorPage,
                 "programming this global page fails with PROGE; the page is left erased")
      ->option_text("P");
  // Counting starts at 1, so 0 is refused; the upper bound is the type's own and limits nothing
  // further.
  app.add_option("--corrupt-upload", options.corruptUpload,
                 "flip one bit of the Nth S transfer of data, counted from 1 (uploads to 0x00202000, where applets "
                 "load, do not count)")
      ->transform(kDecimal)
      ->check(CLI::Range(uint64_t{1}, UINT64_MAX))
      ->option_text("N");
  app.add_option("--flash-image", options.flashImageFile, "initial flash content from offset 0, the rest erased")
      ->option_text("FILE");
  app.add_flag("--realtime", options.realtime, "sleep the modelled delays: device time follows the wall clock");
  // 0 is refused because the field uses it for no limit; leaving the option out is how to get
  // that.
  app.add_option("--link-rate", options.linkRate,
                 "take at most this many bytes per second from the host (default: as fast as they come)")
      ->transform(kDecimal)
      ->check(CLI::Range(uint64_t{1}, uint64_t{UINT32_MAX}))
      ->option_text("BYTES_PER_SECOND");

  app.add_option_function<std::string>(
         "--version-reply",
         [&options](const std::string& text) { options.versionReply = text == "none" ? "" : DecodeEscapes(text); },
         "V#'s whole reply in binary mode, with C escapes (\\n \\r \\t \\\\ \\xHH); none: no reply")
      ->option_text("TEXT|none");

  // What depends on the chip is checked once every option is in.
  app.callback([&options] {
    // Pages count from 0, so the page equal to Pages() is the first one refused: with 1024 pages,
    // 1023 passes and 1024 does not.
    if (options.progErrorPage && *options.progErrorPage >= options.model->Pages()) {
      throw CLI::ValidationError("--prog-error-page",
                                 "the chip has pages 0 to " + std::to_string(options.model->Pages() - 1));
    }
  });
}

}  // namespace castorel::sim
