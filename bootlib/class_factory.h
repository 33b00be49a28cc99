#pragma once
// The class object for CLSID_BootLibrary: each instance gets its own device connection.

#include <unknwn.h>

namespace castorel {

// Process-wide; its references and server locks keep the DLL loaded.
IClassFactory& BootLibraryClassFactory();

}  // namespace castorel
