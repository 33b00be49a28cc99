#pragma once
// A byte stream to a boot monitor: a USB CDC port, a pty, or a test double. Every wait has a
// time limit, so a silent or vanished device ends in an error instead of a hang.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace castorel {

enum class PortStatus {
  kOk,       // the whole request was carried out
  kTimeout,  // the time limit ran out first
  kLost,     // the port hung up or failed; it will not recover
};

struct PortRead {
  PortStatus status = PortStatus::kOk;
  std::size_t count = 0;  // bytes stored, also on kTimeout and kLost
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  SerialPort() = default;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Sends all bytes in one write request of their own (the monitor must not see a command
  // and its data, or a command after G, in the same USB packet).
  virtual PortStatus Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) = 0;

  // Waits up to `timeout` for `buffer` to fill. kOk may come back with fewer bytes than asked
  // (a short read); kTimeout means the limit ran out. A zero timeout only takes what has
  // already arrived.
  virtual PortRead Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) = 0;
};

// Why a port could not be opened.
struct PortOpenFailure {
  bool busy = false;   // another program holds the port; trying again later may work
  std::string reason;  // the port and the system's reason, e.g. "/dev/ttyACM0: Permission denied"
};

// Opens a serial port by path: /dev/ttyACM0 or a pty link on POSIX; COM9 or \\.\COM9 on
// Windows. The port is ours alone while it is open: a second opener, in this program or
// another, is refused as busy. Sets raw 8N1 and finite timeouts. nullptr when the port cannot
// be opened; `failure` (optional) then says why.
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& path, PortOpenFailure* failure = nullptr);

}  // namespace castorel
