#pragma once
// A device as a command names it, and as the client opens it.

#include <string>

namespace castorel::cli {

struct DeviceTarget {
  std::string label;     // as the user named it, or as scan listed it
  std::string openName;  // what the client opens
};

}  // namespace castorel::cli
