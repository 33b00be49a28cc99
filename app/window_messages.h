#pragma once
// Registered window messages between the windows of the program and its programming run.
// Each number is registered during static initialisation, before any window exists; the
// window system gives every module the same number for the same name.
//
//   GET_FIRMWARE     answer: address of the image's castorel::FirmwareView, 0 without bytes.
//   GET_DEVICE_NAME  answer: address of the SAM-BA device name (UTF-16), 0 when empty.
//   SET_DEVICE_NAME  wParam: address of a device name (UTF-16) or 0 to empty it; answer 1.
//   GET_FW_VERSION   answer: address of the image's version text (UTF-16), never 0.
// The main view answers all four from the document.

#include <windows.h>

#include "samba/programming_messages.h"  // GET_FIRMWARE, GET_DEVICE_NAME and the run's notices

namespace castorel {

extern const UINT SET_DEVICE_NAME;
extern const UINT GET_FW_VERSION;

// The name every registered message of the program begins with.
inline constexpr wchar_t kMessagePrefix[] = L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_";

}  // namespace castorel
