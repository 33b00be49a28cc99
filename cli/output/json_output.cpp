/*
 * Builds the JSON envelope and turns finished objects into text. The ordered type keeps fields in
 * the order they were added, so "format" stays first.
 */
#include "cli/output/json_output.h"

#include "cli/output/text_format.h"
#include "common/result_codes.h"

namespace castorel::cli {

Json JsonEnvelope() { return Json{{"format", kJsonFormat}}; }

Json DevicesEnvelope(Json devices) {
  Json out = JsonEnvelope();
  // Anything but an array, null included, is replaced by an empty list.
  out["devices"] = devices.is_array() ? std::move(devices) : Json::array();
  return out;
}

// The default handler would throw on text that is not UTF-8.
std::string JsonLine(const Json& object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

std::string HexWord(std::uint32_t value) { return ChipIdText(value); }

void PutResultCode(Json& object, const std::string& key, std::int32_t code) {
  object[key] = HexWord(static_cast<std::uint32_t>(code));
  const ResultCodeInfo* info = FindResultCode(code);
  object[key + "_name"] = info ? Json(info->name) : Json(nullptr);
}

}  // namespace castorel::cli
