#pragma once
// The failure a host or platform raises to end a run with a result code of its own.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/result_codes.h"

namespace castorel {

// Ends a run with a result code: thrown by a host or platform that cannot answer (a device name
// that does not convert, for instance). The run still closes the device and reports once.
class ProgrammingFailure : public std::runtime_error {
 public:
  ProgrammingFailure(std::int32_t result, const std::string& what) : std::runtime_error(what), m_result(result) {}
  std::int32_t Result() const noexcept { return m_result; }

 private:
  std::int32_t m_result;
};

}  // namespace castorel
