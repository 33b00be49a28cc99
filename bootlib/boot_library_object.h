#pragma once
// The COM object behind CLSID_BootLibrary. It adapts a castorel::BootLibrary (in the DLL, the
// SAM-BA monitor client) to IBootLibrary's slots: pointer checks, E_NOTIMPL for the unused
// slots, bounded Scan output, and no C++ exception ever crossing the COM boundary.

#include <memory>

#include "samba/boot_library.h"
#include "samba/boot_library_com.h"

namespace castorel {

// Wraps `device` in a new object and asks it for `iid`; the object owns the device.
HRESULT CreateBootLibraryObject(std::unique_ptr<BootLibrary> device, REFIID iid, void** object);

}  // namespace castorel
