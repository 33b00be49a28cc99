#pragma once
// Registered window messages between a programming run and the progress page. The window
// system gives every module the same number for the same name, so registering them here
// agrees with any other module that registers them too.
//
//   GET_DEVICE_NAME  sent by the run; answer: address of the device name (UTF-16), or 0.
//   GET_FIRMWARE     sent by the run; answer: address of a castorel::FirmwareView
//                    (element count, bytes) that stays valid for the run, or 0.
//   PROGRAM_STEP     posted after each chunk: wParam bytes written so far, lParam image size.
//   SET_CHIP_ID      posted once the chip ID has been read: wParam the chip ID register.
//   PROGRAMMING_DONE posted once, last: wParam result code, lParam last HRESULT (each as its
//                    32-bit value).

#include <windows.h>

namespace castorel {

extern const UINT GET_FIRMWARE;
extern const UINT GET_DEVICE_NAME;
extern const UINT PROGRAMMING_DONE;
extern const UINT PROGRAM_STEP;
extern const UINT SET_CHIP_ID;

}  // namespace castorel
