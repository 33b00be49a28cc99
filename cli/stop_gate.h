#pragma once
// A boot library that lets a run stop cleanly when asked to: the piece of work in progress
// finishes, and the next call that would start new work on the device fails with the
// "interrupted" code. The procedure then ends through its usual error path: it closes the device
// and sends no reset, so the chip stays in its boot monitor with the flash partly written.
//
// A block written is always carried through to the applet call that uses it, and the reads
// after a Go are let through: they wait for the applet, so the device is idle, with nothing of
// ours still on its way in, when the port closes.

#include <functional>
#include <memory>

#include "samba/boot_library.h"

namespace castorel::cli {

class StopGate final : public BootLibrary {
 public:
  StopGate(std::unique_ptr<BootLibrary> inner, std::function<bool()> stopRequested);

  HResult Close(std::int32_t handle) override;
  HResult Open(const char* deviceName, std::int32_t* handle) override;
  HResult WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* errorCode) override;
  HResult WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                     std::int32_t* errorCode) override;
  HResult ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* errorCode) override;
  HResult Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) override;
  HResult Scan(char** names) override;

 private:
  // True (with the code set) when the call must not start.
  bool Refused(std::int32_t* errorCode);

  std::unique_ptr<BootLibrary> m_inner;
  std::function<bool()> m_stopRequested;
  bool m_blockPending = false;  // a block was written and no Go has used it yet
  bool m_afterGo = false;       // only reads since the last Go
};

}  // namespace castorel::cli
