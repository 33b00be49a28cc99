/*
 * Supplies the single class factory through which COM clients create boot library objects. The
 * factory is a static that is not reference counted itself: AddRef, Release and LockServer all
 * feed the module's lock counter instead. CreateInstance pairs a new device with a new object and
 * keeps exceptions from reaching COM.
 */
#include "bootlib/class_factory.h"

#include <new>

#include "bootlib/boot_library_object.h"
#include "bootlib/device_library.h"
#include "bootlib/module_lifetime.h"

namespace castorel {
namespace {

class BootLibraryFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory itself never goes away, but a client holding it must keep the DLL loaded.
  ULONG STDMETHODCALLTYPE AddRef() override {
    module_lifetime::Lock();
    // A fixed value, as no count of the factory's own exists; COM treats these results as
    // informational.
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    module_lifetime::Unlock();
    return 1;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // MakeDeviceLibrary allocates with a throwing new, so its failure has to be turned into an
    // HRESULT here.
    try {
      return CreateBootLibraryObject(MakeDeviceLibrary(), iid, object);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      module_lifetime::Lock();
    else
      module_lifetime::Unlock();
    return S_OK;
  }
};

}  // namespace

IClassFactory& BootLibraryClassFactory() {
  // Built on first use, and the language makes that initialisation thread-safe.
  static BootLibraryFactory factory;
  return factory;
}

}  // namespace castorel
