/*
 * Reaches the boot library through a COM object and forwards each operation to it unchanged.
 * Create obtains the interface pointer once; the operations then share it, test it for null and
 * hand back the HRESULT they get. A device-level failure therefore shows only in errorCode, so
 * callers have to look at both.
 */
#include "samba/com_boot_library.h"

#include <ole2.h>

#include "samba/com_error.h"

namespace castorel {

std::unique_ptr<ComBootLibrary> ComBootLibrary::Create() {
  // E_NOINTERFACE from any step leaves the object empty instead of failing the creation: the
  // caller then meets E_POINTER at its first call.
  const auto empty = [] { return std::unique_ptr<ComBootLibrary>(new ComBootLibrary(ComPtr<IBootLibrary>())); };
  ComPtr<IUnknown> unknown;
  HRESULT hr =
      CoCreateInstance(CLSID_BootLibrary, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(unknown.Put()));
  if (hr == E_NOINTERFACE) return empty();
  if (FAILED(hr)) throw ComError(hr);
  // Brings the object into its running state before its own interface is asked for; an object
  // without IRunnableObject counts as running already.
  hr = OleRun(unknown.Get());
  if (hr == E_NOINTERFACE) return empty();
  if (FAILED(hr)) throw ComError(hr);

  ComPtr<IBootLibrary> library;
  hr = unknown->QueryInterface(IID_IBootLibrary, reinterpret_cast<void**>(library.Put()));
  // E_NOINTERFACE gets past this test with library still null, so the return below builds the same
  // empty object as the lambda does.
  if (FAILED(hr) && hr != E_NOINTERFACE) throw ComError(hr);
  // The IUnknown is released on the way out; the interface pointer (if any) keeps the object.
  return std::unique_ptr<ComBootLibrary>(new ComBootLibrary(std::move(library)));
}

HResult ComBootLibrary::Close(std::int32_t handle) {
  if (!m_library) return kEPointer;
  return m_library->Close(handle);
}

HResult ComBootLibrary::Open(const char* deviceName, std::int32_t* handle) {
  // On an empty object the handle stays as the caller set it.
  if (!m_library) return kEPointer;
  return m_library->Open(deviceName, handle);
}

HResult ComBootLibrary::WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address,
                                  std::int32_t* errorCode) {
  // Without an interface errorCode is not written, so a caller that starts it at 0 must check the
  // HRESULT first.
  if (!m_library) return kEPointer;
  return m_library->WriteWord(handle, value, address, errorCode);
}

HResult ComBootLibrary::WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes,
                                   std::int32_t count, std::int32_t* errorCode) {
  if (!m_library) return kEPointer;
  return m_library->WriteBlock(handle, address, bytes, count, errorCode);
}

HResult ComBootLibrary::ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address,
                                 std::int32_t* errorCode) {
  if (!m_library) return kEPointer;
  return m_library->ReadWord(handle, value, address, errorCode);
}

HResult ComBootLibrary::Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) {
  if (!m_library) return kEPointer;
  return m_library->Go(handle, address, errorCode);
}

HResult ComBootLibrary::Scan(char** names) {
  if (!m_library) return kEPointer;
  return m_library->Scan(names);
}

}  // namespace castorel
