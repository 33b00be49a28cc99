#include "app/window_messages.h"

#include <string>

namespace castorel {

UINT RegisterProgramMessage(const wchar_t* suffix) {
  return ::RegisterWindowMessageW((std::wstring(kMessagePrefix) + suffix).c_str());
}

const UINT GET_FIRMWARE = RegisterProgramMessage(L"GET_FIRMWARE");
const UINT GET_DEVICE_NAME = RegisterProgramMessage(L"GET_DEVICE_NAME");
const UINT SET_DEVICE_NAME = RegisterProgramMessage(L"SET_DEVICE_NAME");
const UINT GET_FW_VERSION = RegisterProgramMessage(L"GET_FW_VERSION");

}  // namespace castorel
