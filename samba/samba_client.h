#pragma once
// The boot-library operations over the SAM-BA monitor's binary protocol, on a serial port
// (USB CDC, or a pty to the simulator). Shared by the COM server and the command-line tool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "samba/boot_library.h"
#include "samba/serial_port.h"
#include "samba/usb_monitor_scan.h"

namespace castorel {

struct SambaTimeouts {
  // Reply to N#: a monitor already in binary mode sends nothing, so this is waited in full.
  std::chrono::milliseconds handshake{100};
  // Reply to a word read; the monitor answers in a millisecond or two.
  std::chrono::milliseconds reply{1000};
  // Writes: the device reads as fast as USB carries, unless it is stuck.
  std::chrono::milliseconds write{2000};
  // Go returns when code started by G is back in the monitor. The code may program every
  // page uploaded since the previous G (6 ms each), so the limit grows with them.
  std::chrono::milliseconds goBase{1000};
  std::chrono::milliseconds goPerPage{12};
};

// What the client needs of the machine; tests substitute fakes.
struct SambaEnvironment {
  std::function<std::vector<MonitorPort>()> scan;
  std::function<std::unique_ptr<SerialPort>(const std::string& path)> openPort;
  SambaTimeouts timeouts;

  static SambaEnvironment Platform();  // the real ports and scan
};

class SambaClient final : public BootLibrary {
 public:
  SambaClient();
  explicit SambaClient(SambaEnvironment environment);
  ~SambaClient() override;

  HResult Close(std::int32_t handle) override;
  // A port that cannot be opened still gives a handle: every call on it reports
  // DeviceError::kOpenFailed (or the handshake's error), since Open has no error code.
  HResult Open(const char* deviceName, std::int32_t* handle) override;
  HResult WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address,
                    std::int32_t* errorCode) override;
  HResult WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes,
                     std::int32_t count, std::int32_t* errorCode) override;
  HResult ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address,
                   std::int32_t* errorCode) override;
  HResult Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) override;
  // Writes at most kScanSlots - 1 names so that a null entry always ends the table.
  HResult Scan(char** names) override;

  // Largest piece of a WriteBlock sent under one S command.
  static constexpr std::size_t kBlockPiece = 8192;

 private:
  struct Connection;

  Connection* Find(std::int32_t handle);

  SambaEnvironment environment_;
  std::map<std::int32_t, std::unique_ptr<Connection>> connections_;
  std::int32_t nextHandle_ = 1;
};

}  // namespace castorel
