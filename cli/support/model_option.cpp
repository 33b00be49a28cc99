#include "cli/support/model_option.h"

#include <cctype>

#include "catalogue/firmware_catalogue.h"
#include "common/text_encoding.h"
#include "catalogue/wildcard_match.h"

std::optional<castorel::DeviceType> ParseModelName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "VI640") return castorel::kDeviceVI640;
  if (upper == "VI680") return castorel::kDeviceVI680;
  return std::nullopt;
}

std::optional<castorel::DeviceType> ModelOfImageName(std::string_view fileName) {
  // The name part of the catalogue's own patterns, so the rule cannot drift from the list.
  const auto namePart = [](std::wstring_view pattern) { return pattern.substr(pattern.rfind(L'\\') + 1); };
  const std::wstring name = castorel::WideFromUtf8(fileName);
  if (castorel::MatchesWildcard(name, namePart(castorel::kImages640Pattern))) return castorel::kDeviceVI640;
  if (castorel::MatchesWildcard(name, namePart(castorel::kImages680Pattern))) return castorel::kDeviceVI680;
  return std::nullopt;
}
