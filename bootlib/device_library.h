#pragma once
// The device side of every object the DLL hands out.

#include <memory>

#include "samba/boot_library.h"

namespace castorel {

std::unique_ptr<BootLibrary> MakeDeviceLibrary();

}  // namespace castorel
