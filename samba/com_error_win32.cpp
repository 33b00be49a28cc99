#include "samba/com_error_win32.h"

#include "common/system_error_text_win32.h"

namespace castorel {

std::optional<std::wstring> SystemMessageForHResult(HResult hr) { return SystemMessage(static_cast<DWORD>(hr)); }

std::wstring SystemComErrorText(HResult hr) { return ComErrorText(hr, SystemMessageForHResult); }

}  // namespace castorel
