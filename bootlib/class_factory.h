#pragma once
// The class object for CLSID_BootLibrary: each instance gets its own device connection.

#include <unknwn.h>

namespace castorel {

// Process-wide; its references do not keep the DLL loaded, server locks do.
IClassFactory& BootLibraryClassFactory();

}  // namespace castorel
