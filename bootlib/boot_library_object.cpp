/*
 * Implements the COM object that wraps a BootLibrary device behind IBootLibrary. A device call
 * takes the same path throughout: the method rejects null pointers, then Guarded takes the
 * object's mutex, runs the call and turns an exception into an HRESULT. Scan adds a detour through
 * local buffers before anything reaches the caller. Lifetime is by reference count: the object
 * starts with one reference, CreateBootLibraryObject trades it for the one the client receives,
 * and the last Release deletes the object together with its device.
 */
#include "bootlib/boot_library_object.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "bootlib/module_lifetime.h"

namespace castorel {
namespace {

class BootLibraryObject final : public IBootLibrary {
 public:
  // Paired with the destructor's ObjectDestroyed; with copying deleted, this is the one way an
  // object enters the module's count.
  explicit BootLibraryObject(std::unique_ptr<BootLibrary> device) : m_device(std::move(device)) {
    module_lifetime::ObjectCreated();
  }
  ~BootLibraryObject() { module_lifetime::ObjectDestroyed(); }
  BootLibraryObject(const BootLibraryObject&) = delete;
  BootLibraryObject& operator=(const BootLibraryObject&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // The three ids share one pointer, so a client comparing IUnknown pointers sees a single
    // identity.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IBootLibrary) {
      *object = static_cast<IBootLibrary*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The result is kept in a local because the member no longer exists after delete this. The
    // atomic decrement lets just one thread see zero.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: no type information; every client binds by slot.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IBootLibrary
  HRESULT STDMETHODCALLTYPE Close(std::int32_t handle) override {
    return Guarded([&] { return m_device->Close(handle); });
  }
  HRESULT STDMETHODCALLTYPE Open(const char* deviceName, std::int32_t* handle) override {
    // Null arguments are turned away before the mutex is taken, so the device does not have to
    // handle them.
    if (!deviceName || !handle) return E_POINTER;
    return Guarded([&] { return m_device->Open(deviceName, handle); });
  }
  HRESULT STDMETHODCALLTYPE WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address,
                                      std::int32_t* errorCode) override {
    if (!errorCode) return E_POINTER;
    return Guarded([&] { return m_device->WriteWord(handle, value, address, errorCode); });
  }
  HRESULT STDMETHODCALLTYPE WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes,
                                       std::int32_t count, std::int32_t* errorCode) override {
    // A null buffer is accepted only for an empty block: null with count 0 goes on to the device,
    // null with count 4 or -1 gives E_POINTER. The sign of count is not checked here when bytes is
    // non-null.
    if (!errorCode || (!bytes && count != 0)) return E_POINTER;
    return Guarded([&] { return m_device->WriteBlock(handle, address, bytes, count, errorCode); });
  }
  HRESULT STDMETHODCALLTYPE ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address,
                                     std::int32_t* errorCode) override {
    if (!value || !errorCode) return E_POINTER;
    return Guarded([&] { return m_device->ReadWord(handle, value, address, errorCode); });
  }
  HRESULT STDMETHODCALLTYPE Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) override {
    if (!errorCode) return E_POINTER;
    return Guarded([&] { return m_device->Go(handle, address, errorCode); });
  }
  HRESULT STDMETHODCALLTYPE Scan(char** names) override {
    if (!names) return E_POINTER;
    // ScanInto copies names out only after the device has succeeded, so a failed scan changes
    // nothing of the caller's except slot 0.
    const HRESULT hr = Guarded([&] { return ScanInto(names); });
    if (FAILED(hr)) names[0] = nullptr;  // a caller that ignores the failure sees no device
    return hr;
  }

  // Clients bind by slot, so these positions have to stay in the interface and answer something.
  HRESULT STDMETHODCALLTYPE Unused10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused14() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused15() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused16() override { return E_NOTIMPL; }

 private:
  // One call at a time per object, so a "Both" object stays sound even if a client shares it
  // between threads of the multithreaded apartment.
  template <typename Call>
  HRESULT Guarded(Call&& call) noexcept {
    // The lock is taken inside the try because locking can itself throw, and an exception leaving
    // this noexcept function would end the process. The mutex is not recursive: a call passed in
    // here must not enter another guarded method of the same object, or it deadlocks.
    try {
      std::lock_guard<std::mutex> lock(m_mutex);
      return call();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

  // The device writes into buffers of our own; the caller's buffers only ever receive a
  // bounded copy, so a name can never overrun them whatever the device hands back.
  HRESULT ScanInto(char** names) {
    // Zero-filled, so a slot the device leaves untouched reads as an empty string.
    std::array<std::array<char, kScanNameBytes>, kScanSlots> found{};
    std::array<char*, kScanSlots> table{};
    // The device gets pointers into found and may replace an entry; a null entry marks the end of
    // the list for the loop below.
    for (int i = 0; i < kScanSlots; ++i) table[i] = found[i].data();

    const HResult hr = m_device->Scan(table.data());
    if (Failed(hr)) return hr;

    // Counting stops at the first null on either side. If the device nulls entry 2, count is 2:
    // names[0] and names[1] are filled and names[2] becomes the null end mark.
    int count = 0;
    while (count < kScanSlots && table[count] != nullptr && names[count] != nullptr) ++count;
    for (int i = 0; i < count; ++i) {
      // One byte is held back for the terminator, so a name without one is cut to kScanNameBytes -
      // 1 characters. Each caller buffer must hold kScanNameBytes bytes.
      const std::size_t length = strnlen(table[i], kScanNameBytes - 1);
      std::memcpy(names[i], table[i], length);
      names[i][length] = '\0';
    }
    // With all slots used there is no end mark, since writing one would go past the kScanSlots
    // entries.
    if (count < kScanSlots) names[count] = nullptr;
    return hr;
  }

  // Starts at 1 for the creator, so the object survives until CreateBootLibraryObject has run its
  // query.
  std::atomic<ULONG> m_references{1};
  std::mutex m_mutex;
  std::unique_ptr<BootLibrary> m_device;
};

}  // namespace

HRESULT CreateBootLibraryObject(std::unique_ptr<BootLibrary> device, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The methods use m_device without checking it, so a null device must be refused here.
  if (!device) return E_INVALIDARG;
  BootLibraryObject* created = new (std::nothrow) BootLibraryObject(std::move(device));
  if (!created) return E_OUTOFMEMORY;
  // For a supported iid the count goes 1, 2, then back to 1 at the Release. For any other it goes
  // from 1 to 0, which deletes the object and leaves *object null.
  const HRESULT hr = created->QueryInterface(iid, object);
  created->Release();  // the query holds the only reference now, or the object is gone
  return hr;
}

}  // namespace castorel
