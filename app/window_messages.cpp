/*
 * Registers by name the messages that set the device name and ask for the firmware version.
 */
#include "app/window_messages.h"

namespace castorel {

const UINT SET_DEVICE_NAME = ::RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_SET_DEVICE_NAME");
const UINT GET_FW_VERSION = ::RegisterWindowMessageW(L"{B048E6C7-BED4-4fdd-AA0D-54CDBACAE614}_GET_FW_VERSION");

}  // namespace castorel
