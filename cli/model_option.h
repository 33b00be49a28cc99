#pragma once
// The --model option: "VI640" or "VI680", in any case.

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/device_type.h"

std::optional<castorel::DeviceType> ParseModelName(std::string_view name);
std::string ModelName(castorel::DeviceType deviceType);
