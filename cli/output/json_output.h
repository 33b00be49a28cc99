#pragma once
// The one shape of every --json output of the tool. Each output is an object whose first field
// is "format", the version of this shape; a command about devices puts them in a "devices" list,
// one port or many. A code or chip ID is the hex text people quote, with the code's name beside;
// times are ISO 8601 UTC (UtcText of the history). JSON Lines output (one object a line) uses the same envelope per
// line.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace castorel::cli {

using Json = nlohmann::ordered_json;

// Raised only when a field changes meaning or goes away; new fields keep the number.
inline constexpr int kJsonFormat = 2;

// {"format": 2}: every output starts from it.
Json JsonEnvelope();

// {"format": 2, "devices": [...]}
Json DevicesEnvelope(Json devices);

// The object as one line with its newline; text that is not UTF-8 shows U+FFFD.
std::string JsonLine(const Json& object);

// "0x0000F003", "0xFFFFFFFF" for -1: all eight digits, as for chip IDs.
std::string HexWord(std::uint32_t value);

// object[key] = the code's hex text, object[key + "_name"] = its stable name from the code
// list (null for a code the list does not know).
void PutResultCode(Json& object, const std::string& key, std::int32_t code);

}  // namespace castorel::cli
