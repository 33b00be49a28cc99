#pragma once
// The boot-library operations over the SAM-BA monitor's binary protocol, on a serial port
// (USB CDC, or a pty to the simulator). Shared by the COM server and the command-line tool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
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
  // The version line V# answers with, asked for on its own after getting in step; at open, a
  // monitor that has given none by then is held to the older rule of getting in step.
  std::chrono::milliseconds version{100};
  // Writes: the device reads as fast as USB carries, unless it is stuck.
  std::chrono::milliseconds write{2000};
  // Go returns when code started by G is back in the monitor. The code may program every
  // page uploaded since the previous G (6 ms each), so the limit grows with them.
  std::chrono::milliseconds goBase{1000};
  std::chrono::milliseconds goPerPage{12};
};

// The replies that end getting in step: V#'s version line, then exactly the four chip-ID bytes,
// at the very end of what was received. The line is any printable text of at most 64 bytes
// ended by "\n\r", "\r\n", "\n" or "\r"; empty lines and a prompt (">") may stand before and
// after it. Its shape, not its text, is what stale bytes of a cut-off session hardly end in.
// `version` is the line without a prompt before it.
struct InStepReply {
  std::string version;
  std::uint32_t chipId = 0;
};
std::optional<InStepReply> JudgeInStepReply(std::span<const std::uint8_t> bytes);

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
  // Open gets the link in step with V# and a read of the chip-ID register only, so nothing
  // reaches the device before the caller has checked the chip: whatever an interrupted session
  // left queued in the device is skipped. The chip ID so read answers the caller's reads of that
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

  // The monitor's version text as V# answers it ("v1.4 Nov 10 2004 14:46:41"), its line end,
  // empty lines and a prompt around it left out; empty when the reply is empty, unprintable or
  // not there within the time limit, which leaves the link usable. Reads only.
  HResult ReadVersion(std::int32_t handle, std::string* text, std::int32_t* errorCode);

  // `count` bytes of memory from `address` into `bytes`, with R commands of at most
  // kReadPiece bytes each, every one with a time limit. Reads only.
  HResult ReadBlock(std::int32_t handle, std::uint32_t address, std::uint8_t* bytes, std::int32_t count,
                    std::int32_t* errorCode);

  // Largest piece of a WriteBlock sent under one S command.
  static constexpr std::size_t kBlockPiece = 8192;

  // Largest R length. No R length is ever a multiple of 64: a USB transfer that ends on a full
  // 64-byte packet needs a zero-length packet to end it, which the ROM is not known to send
  // (peers avoid reads of powers of two over 32). Large pieces keep the round trips few: a
  // 16,383-byte piece is 13.5 ms on the bus against about 1 ms of round trip. The largest
  // length the ROM serves is not known; tune this on first contact with hardware.
  static constexpr std::size_t kReadPiece = 16383;
  static_assert(kReadPiece % 64 != 0);

 private:
  struct Connection;

  Connection* Find(std::int32_t handle) const;

  SambaEnvironment m_environment;
  std::map<std::int32_t, std::unique_ptr<Connection>> m_connections;
  std::int32_t m_nextHandle = 1;
};

}  // namespace castorel
