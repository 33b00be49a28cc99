#include "samba/progress_page_messages.h"

#include "app/window_messages.h"

namespace castorel {

// Registered during static initialisation, before any window exists.
const UINT PROGRAMMING_DONE = RegisterProgramMessage(L"PROGRAMMING_DONE");
const UINT PROGRAM_STEP = RegisterProgramMessage(L"PROGRAM_STEP");
const UINT SET_CHIP_ID = RegisterProgramMessage(L"SET_CHIP_ID");

}  // namespace castorel
