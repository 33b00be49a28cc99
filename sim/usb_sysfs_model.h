#pragma once
// The USB side of a simulated device, as a made-up Linux sysfs tree that the tool's own sysfs
// code reads: the boot monitor's CDC device with its tty while the monitor runs; after a chip
// reset the monitor's device goes and, after a delay, the firmware's own HID device appears at
// the same USB path (or elsewhere, or with another ID, or never).

#include <sys/types.h>

#include <CLI/CLI.hpp>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sim/chip_models.h"

namespace castorel::sim {

struct UsbModelOptions {
  std::string sysfsRoot;        // empty: no USB side
  std::string usbPath = "1-1";  // the USB device's kernel name: bus, '-', the hub ports
  std::string runtime;          // "VVVV:PPPP", "none", or empty: the maker's vendor, the chip's model
  std::string runtimePath;      // where the firmware's device appears; empty: usbPath
  std::uint32_t runtimeDelayMs = 500;
};

struct UsbIdentity {
  std::uint16_t vendor;
  std::uint16_t product;
  bool operator==(const UsbIdentity&) const = default;
};

// The boot monitor's USB device.
inline constexpr UsbIdentity kMonitorIdentity{0x03EB, 0x6124};

// --usb-sysfs, --usb-path, --runtime, --runtime-path, --runtime-delay.
void AddUsbModelOptions(CLI::App& app, UsbModelOptions& options);

// The product ID the firmware of a chip reports when --runtime does not say: 0640 for the
// SAM7S256 of a VI640, 0680 for the SAM7S512 of a VI680.
std::uint16_t DefaultRuntimeProduct(const ChipModel& chip);

// What appears after a chip reset, as --runtime says; nothing for "none".
std::optional<UsbIdentity> RuntimeIdentity(const UsbModelOptions& options, const ChipModel& chip);

// Bus and hub ports of a USB path such as "1-2.3".
bool ValidUsbPath(const std::string& path);

class UsbSysfsModel {
 public:
  // Plants the monitor's device (03EB:6124) with the tty `ttyName` whose device number is
  // `ttyNumber` (the pty's own, so that the tool finds the tree from the port it opens).
  UsbSysfsModel(const UsbModelOptions& options, const ChipModel& chip, const std::string& ttyName, dev_t ttyNumber);
  ~UsbSysfsModel();  // removes whatever it planted
  UsbSysfsModel(const UsbSysfsModel&) = delete;
  UsbSysfsModel& operator=(const UsbSysfsModel&) = delete;

  // The chip reset: the device leaves the bus; the firmware's device follows after the delay.
  void ChipReset();

 private:
  std::filesystem::path DeviceFolder(const std::string& usbPath) const;
  void PlantDevice(const std::string& usbPath, UsbIdentity identity);
  void PlantMonitor();
  void PlantRuntime();
  void RemoveDevice(const std::string& usbPath);
  void RemoveAll();
  void Waiter();

  std::filesystem::path m_root;
  std::string m_monitorPath;
  std::string m_runtimePath;
  std::optional<UsbIdentity> m_runtime;
  std::chrono::milliseconds m_delay;
  std::string m_ttyName;
  dev_t m_ttyNumber;
  unsigned m_hidSequence;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<std::chrono::steady_clock::time_point> m_runtimeDue;
  bool m_ending = false;
  std::thread m_waiter;
};

}  // namespace castorel::sim
