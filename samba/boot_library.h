#pragma once
// The boot-library operations as the programming procedure and the wait page use them.
// Every operation returns an HRESULT; device-level failures come back through the
// error-code out-parameter (0 = done) with a success HRESULT.

#include <cstdint>

#include "common/hresult.h"

namespace castorel {

// Scan fills up to this many name buffers, each this many bytes (NUL included).
constexpr int kScanSlots = 20;
constexpr int kScanNameBytes = 256;

class BootLibrary {
 public:
  virtual ~BootLibrary() = default;

  virtual HResult Close(std::int32_t handle) = 0;
  virtual HResult Open(const char* deviceName, std::int32_t* handle) = 0;
  virtual HResult WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address,
                            std::int32_t* errorCode) = 0;
  virtual HResult WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                             std::int32_t* errorCode) = 0;
  virtual HResult ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address,
                           std::int32_t* errorCode) = 0;
  virtual HResult Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) = 0;
  // names: kScanSlots pointers, each to a kScanNameBytes buffer. One device per buffer, in
  // order; the entry after the last name is set to null.
  virtual HResult Scan(char** names) = 0;
};

}  // namespace castorel
