#pragma once
// The --model option: "VI640" or "VI680", in any case; and which model an image's name is for.

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/device_type.h"

std::optional<castorel::DeviceType> ParseModelName(std::string_view name);

// The model whose catalogue pattern the file name matches ("VI680_2_0_1.bin" -> VI680);
// nothing for a name that follows neither model's rule.
std::optional<castorel::DeviceType> ModelOfImageName(std::string_view fileName);
