#include "cli/model_option.h"

#include <cctype>
#include <cstdio>

std::optional<castorel::DeviceType> ParseModelName(std::string_view name) {
  std::string upper(name);
  // toupper is defined only for unsigned char values and EOF, so a char that may be negative is
  // cast first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "VI640") return castorel::kDeviceVI640;
  if (upper == "VI680") return castorel::kDeviceVI680;
  return std::nullopt;
}

std::string ModelName(castorel::DeviceType deviceType) {
  char text[16];
  std::snprintf(text, sizeof text, "VI%X", static_cast<unsigned>(deviceType));
  return text;
}
