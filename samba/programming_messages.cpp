/*
 * Obtains the message numbers at run time; they are not compile-time constants, so they cannot
 * serve as case labels.
 */
#include "samba/programming_messages.h"

namespace castorel {

// Registered during static initialisation, before any window exists.
const UINT GET_FIRMWARE = RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_GET_FIRMWARE");
const UINT GET_DEVICE_NAME = RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_GET_DEVICE_NAME");
// The name alone determines the number: a changed character here yields a message other modules do
// not recognise.
const UINT PROGRAMMING_DONE = RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_PROGRAMMING_DONE");
const UINT PROGRAM_STEP = RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_PROGRAM_STEP");
const UINT SET_CHIP_ID = RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_SET_CHIP_ID");

}  // namespace castorel
