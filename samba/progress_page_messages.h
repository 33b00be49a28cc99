#pragma once
// The registered notices a programming run posts to the progress page; the page's questions
// (GET_DEVICE_NAME, GET_FIRMWARE) are the program's shared messages (app/window_messages.h).
//
//   PROGRAM_STEP     posted after each chunk: wParam bytes written so far, lParam image size.
//   SET_CHIP_ID      posted once the chip ID has been read: wParam the chip ID register.
//   PROGRAMMING_DONE posted once, last: wParam result code, lParam last HRESULT (each as its
//                    32-bit value).

#include <windows.h>

namespace castorel {

extern const UINT PROGRAMMING_DONE;
extern const UINT PROGRAM_STEP;
extern const UINT SET_CHIP_ID;

}  // namespace castorel
