// The DLL's class-object exports.

#include <windows.h>

#include "bootlib/class_factory.h"
#include "bootlib/module_lifetime.h"
#include "samba/boot_library_com.h"

// A successful query takes a reference on the factory, which holds a module lock until the client
// releases it.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_BootLibrary) return CLASS_E_CLASSNOTAVAILABLE;
  return castorel::BootLibraryClassFactory().QueryInterface(iid, object);
}

// S_FALSE is a success code too, so callers must compare with S_OK.
STDAPI DllCanUnloadNow() { return castorel::module_lifetime::CanUnload() ? S_OK : S_FALSE; }
