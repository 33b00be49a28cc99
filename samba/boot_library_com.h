#pragma once
// The boot library as a COM class: its class and interface IDs and the method order that
// clients bind to by position. Shared by our server (bootlib/) and the program's client.

#include <windows.h>
#include <oaidl.h>

#include <cstdint>

// {E5613594-5C29-4F8A-8AFF-AE7F0721D52D}
inline constexpr CLSID CLSID_BootLibrary = {
    0xE5613594, 0x5C29, 0x4F8A, {0x8A, 0xFF, 0xAE, 0x7F, 0x07, 0x21, 0xD5, 0x2D}};

// {77EF0EFD-D239-4B51-8004-45D4ADC26A0F}
inline constexpr IID IID_IBootLibrary = {0x77EF0EFD, 0xD239, 0x4B51, {0x80, 0x04, 0x45, 0xD4, 0xAD, 0xC2, 0x6A, 0x0F}};

inline constexpr wchar_t kBootLibraryClsidText[] = L"{E5613594-5C29-4F8A-8AFF-AE7F0721D52D}";

// Dual interface, bound early: slots 0-2 IUnknown, 3-6 IDispatch, then the operations below.
// Declaration order is vtable order; never reorder, insert or remove a method. The Unused
// slots exist only to keep the positions; they answer E_NOTIMPL.
// Handles, values, addresses, byte counts and error codes are 32-bit; a device-level failure
// is a non-zero error code with a success HRESULT.
struct IBootLibrary : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Close(std::int32_t handle) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE Open(const char* deviceName,     // 8
                                         std::int32_t* handle) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteWord(std::int32_t handle, std::uint32_t value,  // 9
                                              std::uint32_t address, std::int32_t* errorCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;                  // 10
  virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;                  // 11
  virtual HRESULT STDMETHODCALLTYPE WriteBlock(std::int32_t handle,  // 12
                                               std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                                               std::int32_t* errorCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadWord(std::int32_t handle, std::uint32_t* value,  // 13
                                             std::uint32_t address, std::int32_t* errorCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused14() = 0;                                 // 14
  virtual HRESULT STDMETHODCALLTYPE Unused15() = 0;                                 // 15
  virtual HRESULT STDMETHODCALLTYPE Unused16() = 0;                                 // 16
  virtual HRESULT STDMETHODCALLTYPE Go(std::int32_t handle, std::uint32_t address,  // 17
                                       std::int32_t* errorCode) = 0;
  // names: 20 pointers, each to a 256-byte buffer; one NUL-terminated device name per
  // buffer, in order, and the entry after the last name set to null.
  virtual HRESULT STDMETHODCALLTYPE Scan(char** names) = 0;  // 18
};
