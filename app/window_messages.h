#pragma once
// Registered window messages between the windows of the program and its programming run.
// Each number is registered during static initialisation, before any window exists; the
// window system gives every module the same number for the same name.
//
//   GET_FIRMWARE     answer: address of the image's castorel::FirmwareView (element count,
//                    bytes) that stays valid for the run, 0 without bytes.
//   GET_DEVICE_NAME  answer: address of the SAM-BA device name (UTF-16), 0 when empty.
//   SET_DEVICE_NAME  wParam: address of a device name (UTF-16) or 0 to empty it; answer 1.
//   GET_FW_VERSION   answer: address of the image's version text (UTF-16), never 0.
// The main view answers all four from the document; the run sends the first two to the
// progress page, which relays them.

#include <windows.h>

namespace castorel {

// The name every registered message of the program begins with. Constant-initialised, so
// names built from it in any file's static initialisers see it whole.
inline constexpr wchar_t kMessagePrefix[] = L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_";

// Registers kMessagePrefix followed by `suffix` ("GET_FIRMWARE").
UINT RegisterProgramMessage(const wchar_t* suffix);

extern const UINT GET_FIRMWARE;
extern const UINT GET_DEVICE_NAME;
extern const UINT SET_DEVICE_NAME;
extern const UINT GET_FW_VERSION;

}  // namespace castorel
