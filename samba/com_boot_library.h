#pragma once
// The boot library reached through COM: the client side of IBootLibrary for the program's
// threads. One object per use and per thread; the thread has COM initialised.

#include <memory>

#include "samba/boot_library.h"
#include "samba/boot_library_com.h"
#include "samba/com_ptr.h"

namespace castorel {

class ComBootLibrary final : public BootLibrary {
 public:
  // CoCreateInstance(CLSCTX_ALL) for IUnknown, OleRun, then the query for IBootLibrary.
  // Throws ComError with the HRESULT of a failing step. E_NOINTERFACE from any step gives an
  // empty object whose every call fails with E_POINTER.
  static std::unique_ptr<ComBootLibrary> Create();

  bool IsEmpty() const { return !m_library; }

  HResult Close(std::int32_t handle) override;
  HResult Open(const char* deviceName, std::int32_t* handle) override;
  HResult WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* errorCode) override;
  HResult WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                     std::int32_t* errorCode) override;
  HResult ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* errorCode) override;
  HResult Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) override;
  HResult Scan(char** names) override;

 private:
  explicit ComBootLibrary(ComPtr<IBootLibrary> library) : m_library(std::move(library)) {}

  ComPtr<IBootLibrary> m_library;
};

}  // namespace castorel
