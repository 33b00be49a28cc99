#pragma once
// Result codes of a programming run and what each means: one table, from result_code_list.h.
// The codes are 32-bit signed; the run's fixed outcomes, its own codes, the monitor client's
// device errors and the flash applet's status words share one code space.

#include <cstdint>
#include <span>
#include <string>

#include "applet/applet_mailbox.h"
#include "common/hresult.h"

namespace castorel {

#define CASTOREL_RESULT_CODE(group, constant, value, name, shortText, explanation) \
  namespace group {                                                                \
  inline constexpr std::int32_t constant = value;                                  \
  }
#include "common/result_code_list.h"
#undef CASTOREL_RESULT_CODE

namespace DeviceError {
// A boot-library call's error code when it did its work (the run's success, seen from one call).
inline constexpr std::int32_t kNone = ProgrammingResult::kSuccess;
}  // namespace DeviceError

struct ResultCodeInfo {
  std::int32_t code;
  const char* name;         // stable lower-case tag
  const char* shortText;    // a clause: "the device did not answer in time"
  const char* explanation;  // whole sentences: what it means and what to do
};

// Every code of the list, in its order.
std::span<const ResultCodeInfo> KnownResultCodes();

// The row of a known code, or nullptr.
const ResultCodeInfo* FindResultCode(std::int32_t code);

// The short text of a known code; for any other, a clause that gives the code.
std::string ShortResultText(std::int32_t code);

// What the result means for the user and what to do. For a COM failure (5) or a COM start
// that failed (-1) a known HRESULT says more than the code; any unknown code gets a generic
// sentence that names it.
std::string ExplainResult(std::int32_t result, HResult lastHr);

// "0x1A2B": a code or HRESULT as users quote it.
std::string HexText(std::uint32_t value);

}  // namespace castorel
