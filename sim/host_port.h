#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/monitor_session.h"

namespace castorel::sim {

// The device's end of the link to the host: a pseudo-terminal, or a USB gadget's serial port.
class HostPort : public ReplySink {
 public:
  enum class ReadResult { Data, NoData, HostAbsent };

  virtual bool IsOpen() const = 0;
  // Waits up to `timeoutMs` for input (-1: no limit). Returns the bytes in `buffer`.
  virtual ReadResult Read(std::span<uint8_t> buffer, size_t& received, int timeoutMs) = 0;
  // The device disappears, as a USB device that is unplugged. Replies already sent stay
  // readable for the host up to `drainLimitMs`.
  virtual void Close(int drainLimitMs = 0) = 0;

 public:
  virtual ~HostPort() = default;
};

}  // namespace castorel::sim
