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
#include "monitor/serial_port.h"
#include "monitor/usb_monitor_scan.h"

namespace castorel {

struct SambaTimeouts {
  // Getting in step at open. A device still busy with a call of an interrupted session answers
  // only once that call ends; our applet's longest programs a whole buffer (at most the 56 KB
  // user SRAM: 224 pages). This is the Go limit for such a call, plus a second of margin.
  std::chrono::milliseconds resync{1000 + 224 * 12 + 1000};
  // While getting in step, another probe goes out only after this long without a byte, so a
  // busy device is not flooded; a probe swallowed by a half-sent upload is still repeated.
  std::chrono::milliseconds resyncProbe{500};
  // Silence after the replies to the probes that proves nothing else is on its way. The
  // monitor answers queued commands back to back, a USB frame (1 ms) or two apart, so five
  // frames without a byte mean it has nothing more to say; every update pays this once.
  std::chrono::milliseconds settle{5};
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
  std::function<std::unique_ptr<SerialPort>(const std::string& path, PortOpenFailure* failure)> openPort;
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
  // DeviceError::kOpenFailed or kPortBusy, since Open has no error code. Before it returns,
  // Open gets the link in step with reads of the chip-ID register only, so nothing reaches the
  // device before the caller has checked the chip: whatever an interrupted session left
  // queued in the device is skipped. The chip ID so read answers the caller's reads of that
  // register until anything is written or run. A device that answers but never in step gives
  // DeviceError::kOutOfStep on every call, one that stays silent for the whole time limit
  // (still taking an upload a killed session left unfinished) DeviceError::kSilentAtOpen.
  HResult Open(const char* deviceName, std::int32_t* handle) override;
  HResult WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* errorCode) override;
  HResult WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                     std::int32_t* errorCode) override;
  HResult ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* errorCode) override;
  HResult Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) override;
  // Writes at most kScanSlots - 1 names so that a null entry always ends the table.
  HResult Scan(char** names) override;

  // Why the handle's port could not be opened, as the system put it (for example
  // "/dev/ttyACM0: Permission denied" or "COM9: in use by another program"); empty when it
  // opened, or for a handle that is not open.
  std::string FailureReason(std::int32_t handle) const;

  // Largest piece of a WriteBlock sent under one S command.
  static constexpr std::size_t kBlockPiece = 8192;

 private:
  struct Connection;

  Connection* Find(std::int32_t handle) const;

  SambaEnvironment m_environment;
  std::map<std::int32_t, std::unique_ptr<Connection>> m_connections;
  std::int32_t m_nextHandle = 1;
};

}  // namespace castorel
