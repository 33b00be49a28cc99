#pragma once
// Plain-language explanation of a programming run's result: what happened and what the user
// can do about it. Shared by the program's messages, the command-line tool and the history.

#include <cstdint>
#include <string>

#include "samba/boot_library.h"

namespace castorel {

// One or two English sentences for the result of a run and its last HRESULT. Every code a run
// can end with has its own text; the HRESULT refines the texts of a COM failure. Any other
// value gets a generic sentence that names the code.
std::string ExplainResult(std::int32_t result, HResult lastHr);

}  // namespace castorel
