#include "common/result_codes.h"

#include <array>
#include <cstdio>

namespace castorel {
namespace {

// Each list entry expands to one braced row, so rows keep the list's order. The four arguments
// kept must follow the field order of ResultCodeInfo; group and constant serve only the header's
// expansion.
constexpr ResultCodeInfo kResultCodes[] = {
#define CASTOREL_RESULT_CODE(group, constant, value, name, shortText, explanation) \
  {value, name, shortText, explanation},
#include "common/result_code_list.h"
#undef CASTOREL_RESULT_CODE
};

struct HResultExplanation {
  HResult hr;
  const char* text;
};

// HRESULTs that say more than the result code alone, for a COM failure (5) or a COM start
// that failed (-1).
constexpr HResultExplanation kHResults[] = {
    {static_cast<HResult>(0x80040154),  // REGDB_E_CLASSNOTREG
     "The boot library is not registered on this computer. Reinstall Castorel and try again."},
    {static_cast<HResult>(0x8007007E),  // ERROR_MOD_NOT_FOUND
     "The boot library's file is missing. Reinstall Castorel and try again."},
    {static_cast<HResult>(0x800401F9),  // CO_E_ERRORINDLL
     "The boot library's file is damaged. Reinstall Castorel and try again."},
    {kENoInterface,
     "The installed boot library is not the one Castorel needs. Reinstall Castorel and try "
     "again."},
    {kEPointer,
     "The installed boot library is not the one Castorel needs. Reinstall Castorel and try "
     "again."},
    {kEOutOfMemory, "The computer ran out of memory. Close other programs and try again."},
    {static_cast<HResult>(0x80010106),  // RPC_E_CHANGED_MODE
     "Windows could not prepare the connection to the boot library in this thread. Restart "
     "Castorel and try again."},
};

}  // namespace

std::span<const ResultCodeInfo> KnownResultCodes() { return kResultCodes; }

// The pointer leads into the static table, so it stays valid and must not be freed. If a code were
// listed twice, the first row would win.
const ResultCodeInfo* FindResultCode(std::int32_t code) {
  for (const ResultCodeInfo& row : kResultCodes) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

std::string HexText(std::uint32_t value) {
  std::array<char, 16> text{};
  // The longest result, "0x" with eight digits and the terminator, needs 11 of the 16 characters.
  std::snprintf(text.data(), text.size(), "0x%X", value);
  return text.data();
}

std::string ShortResultText(std::int32_t code) {
  if (const ResultCodeInfo* row = FindResultCode(code)) return row->shortText;
  // The cast shows a negative code as its 32-bit pattern: -2 reads 0xFFFFFFFE.
  return "the device reported code " + HexText(static_cast<std::uint32_t>(code));
}

std::string ExplainResult(std::int32_t result, HResult lastHr) {
  // An HRESULT without a row here falls through to the code's own explanation.
  if (result == ProgrammingResult::kComError || result == ProgrammingResult::kComInitFailed) {
    for (const HResultExplanation& row : kHResults) {
      if (row.hr == lastHr) return row.text;
    }
  }
  if (const ResultCodeInfo* row = FindResultCode(result)) return row->explanation;
  return "The update ended with an unexpected code (" + HexText(static_cast<std::uint32_t>(result)) +
         "). Put the device into update mode again and retry; if it happens again, contact support with this "
         "code.";
}

}  // namespace castorel
