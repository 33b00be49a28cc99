#pragma once
// The simulated device as a real USB device: a configfs gadget on one of the kernel's device
// controllers (dummy_hcd's, which join each to a host controller in software). The boot
// monitor is the ACM function with the monitor's ID; after a chip reset the device leaves the
// bus and comes back, after the delay, as the firmware's HID device, on the same controller or
// on the one whose host bus --runtime-path names.

#include <sys/types.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sim/chip_models.h"
#include "sim/host_port.h"
#include "sim/usb_sysfs_model.h"

namespace castorel::sim {

struct UsbGadgetOptions {
  bool enabled = false;
  bool usbPathGiven = false;  // --usb-path chooses the controller; otherwise any free one
};

// --usb-gadget.
void AddUsbGadgetOptions(CLI::App& app, UsbGadgetOptions& options);

class UsbGadget {
 public:
  // Makes the monitor's gadget and binds it. Throws when no controller is free or the kernel
  // has no gadget support.
  UsbGadget(const UsbModelOptions& usbOptions, const UsbGadgetOptions& gadgetOptions, const ChipModel& chip);
  ~UsbGadget();  // unbinds and removes the gadget
  UsbGadget(const UsbGadget&) = delete;
  UsbGadget& operator=(const UsbGadget&) = delete;

  // The device end of the ACM function (/dev/ttyGSn).
  const std::string& DeviceTty() const { return m_deviceTty; }
  // The host's tty for the monitor (/dev/ttyACMn), once the kernel has made it.
  std::string WaitForHostTty(std::chrono::milliseconds limit) const;
  // The USB path of the device on its host bus ("3-1").
  const std::string& UsbPath() const { return m_usbPath; }

  // The host sees the cable pulled.
  void Unplug();
  // The chip reset: the device leaves; the firmware's device follows after the delay.
  void ChipReset();

 private:
  void Bind(const std::string& controller);
  void Unbind();
  void BecomeRuntime();
  void Remove();
  void Waiter();

  std::filesystem::path m_gadget;
  std::string m_controller;
  std::string m_usbPath;
  std::string m_runtimeController;
  std::optional<UsbIdentity> m_runtime;
  std::chrono::milliseconds m_delay;
  std::string m_deviceTty;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<std::chrono::steady_clock::time_point> m_runtimeDue;
  bool m_ending = false;
  std::thread m_waiter;
};

// The gadget's serial port, served as the pty is: raw, non-blocking, hung up by the kernel when
// the device leaves the bus.
class GadgetPort final : public HostPort {
 public:
  GadgetPort(UsbGadget& gadget, const sigset_t& signalMask);
  ~GadgetPort();
  GadgetPort(const GadgetPort&) = delete;
  GadgetPort& operator=(const GadgetPort&) = delete;

  bool IsOpen() const override { return m_fd >= 0; }
  ReadResult Read(std::span<uint8_t> buffer, size_t& received, int timeoutMs) override;
  bool Send(std::span<const uint8_t> bytes) override;
  // Pulls the cable: the gadget is unbound.
  void Close(int drainLimitMs = 0) override;
  // The port is gone with the device (a chip reset); the gadget stays.
  void Forget();

 private:
  UsbGadget& m_gadget;
  int m_fd = -1;
  sigset_t m_waitMask;
};

}  // namespace castorel::sim
