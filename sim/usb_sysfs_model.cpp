/*
 * Keeps a directory tree shaped like Linux sysfs in step with a simulated device. The constructor
 * plants the monitor's device and starts a waiter thread; ChipReset removes what is planted and
 * sets a deadline, and the waiter plants the firmware's device once it passes. One mutex guards
 * the tree, the deadline and the HID counter. A device is filled in under a draft name, renamed
 * into place and only then linked from the class and bus folders, while removal starts with the
 * bus link. The option parsing here also decides which identity and path the firmware's device
 * gets.
 */
#include "sim/usb_sysfs_model.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "catalogue/vendor_id_setting.h"

namespace castorel::sim {
namespace {

namespace fs = std::filesystem;

// Lower case for the ID attributes, upper case for the names of HID devices, as the kernel writes
// each.
std::string Hex4(std::uint16_t value, bool upper = false) {
  char text[8];
  std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
  return text;
}

void WriteLine(const fs::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text << "\n";
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A link as the kernel makes them: relative, so the tree may be read from anywhere.
void Link(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  std::error_code ignored;
  // Creating a link fails where one exists, so one left from before is removed first.
  fs::remove(link, ignored);
  fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
}

}  // namespace

// "1-2.3": bus 1, ports 2 then 3. Anything else is refused at the command line.
bool ValidUsbPath(const std::string& path) {
  // Requires a bus number, one dash and ports separated by single dots. "1-2.3" passes; "-1",
  // "1-", "1-2..3" and "1-.2" do not.
  const std::size_t dash = path.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == path.size()) return false;
  // The first character that is not a digit must be the dash itself, which refuses "1a-2". A
  // second dash fails in the ports check below.
  if (path.find_first_not_of("0123456789") != dash) return false;
  const std::string ports = path.substr(dash + 1);
  return ports.find_first_not_of("0123456789.") == std::string::npos && ports.front() != '.' && ports.back() != '.' &&
         ports.find("..") == std::string::npos;
}

namespace {

const CLI::Validator kUsbPath(
    [](std::string& text) -> std::string {
      // CLI11 takes an empty string as valid and any other text as the error message.
      return ValidUsbPath(text) ? std::string() : "not a USB path such as 1-2.3: '" + text + "'";
    },
    "USB_PATH");

// "VVVV:PPPP" in hexadecimal.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseIdPair(const std::string& text) {
  if (text.size() != 9 || text[4] != ':') return std::nullopt;
  // The digits are checked before std::stoul sees them, because it would also accept signs, blanks
  // and a "0x" prefix, and would throw on text without digits.
  const std::string digits = text.substr(0, 4) + text.substr(5);
  if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
  return std::pair{static_cast<std::uint16_t>(std::stoul(text.substr(0, 4), nullptr, 16)),
                   static_cast<std::uint16_t>(std::stoul(text.substr(5), nullptr, 16))};
}

}  // namespace

void AddUsbModelOptions(CLI::App& app, UsbModelOptions& options) {
  app.add_option("--usb-sysfs", options.sysfsRoot,
                 "keep a made-up sysfs tree below DIR for this device: its USB device, the tty of its port, and "
                 "after a chip reset the firmware's own HID device")
      ->option_text("DIR");
  app.add_option("--usb-path", options.usbPath, "the USB device's kernel name in that tree (default 1-1)")
      ->check(kUsbPath)
      ->option_text("USB_PATH");
  app.add_option("--runtime", options.runtime,
                 "what appears after a reset: the USB vendor and product ID, or none for a firmware that never "
                 "starts (default: the maker's vendor ID and the chip's model, 0640 or 0680)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // The same parser as in RuntimeIdentity, so an ID accepted here is never replaced by
            // the default there.
            return text == "none" || ParseIdPair(text) ? std::string() : "not VVVV:PPPP or none: '" + text + "'";
          },
          "VVVV:PPPP|none"))
      ->option_text("VVVV:PPPP|none");
  app.add_option("--runtime-path", options.runtimePath,
                 "the USB path where the firmware's device appears (default: the monitor's)")
      ->check(kUsbPath)
      ->option_text("USB_PATH");
  app.add_option("--runtime-delay", options.runtimeDelayMs,
                 "milliseconds from the reset to the firmware's device (default 500)")
      ->check(CLI::Range(std::uint32_t{0}, std::uint32_t{600000}))
      ->option_text("MS");
}

// Every chip name other than "sam7s512" gets 0640.
std::uint16_t DefaultRuntimeProduct(const ChipModel& chip) { return chip.name == "sam7s512" ? 0x0680 : 0x0640; }

// Three outcomes: "none" gives no identity, a valid pair gives that pair, and anything else, such
// as the empty default, gives the maker's vendor ID with the chip's product ID.
std::optional<UsbIdentity> RuntimeIdentity(const UsbModelOptions& options, const ChipModel& chip) {
  if (options.runtime == "none") return std::nullopt;
  const auto pair = ParseIdPair(options.runtime);
  return pair ? UsbIdentity{pair->first, pair->second} : UsbIdentity{kDefaultVendorId, DefaultRuntimeProduct(chip)};
}

// The HID counter starts at 64 times the tty's minor number, so simulators that share a tree use
// separate numbers for their first 64 devices: minor 3 starts at 192, minor 4 at 256.
UsbSysfsModel::UsbSysfsModel(const UsbModelOptions& options, const ChipModel& chip, const std::string& ttyName,
                             dev_t ttyNumber)
    : m_root(fs::absolute(options.sysfsRoot)),
      m_monitorPath(options.usbPath),
      m_runtimePath(options.runtimePath.empty() ? options.usbPath : options.runtimePath),
      m_runtime(RuntimeIdentity(options, chip)),
      m_delay(options.runtimeDelayMs),
      m_ttyName(ttyName),
      m_ttyNumber(ttyNumber),
      m_hidSequence(minor(ttyNumber) * 64) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  PlantMonitor();
  m_waiter = std::thread([this] { Waiter(); });
}

UsbSysfsModel::~UsbSysfsModel() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ending = true;
  }
  m_wake.notify_all();
  // Joined without the lock, which the waiter needs to leave its wait. After this no device can be
  // planted behind the back of RemoveAll.
  m_waiter.join();
  const std::lock_guard<std::mutex> lock(m_mutex);
  RemoveAll();
}

// "1-2.3.4" gives usb1/1-2/1-2.3/1-2.3.4 below the host controller: the loop adds the path up to
// each dot and the return adds the whole.
fs::path UsbSysfsModel::DeviceFolder(const std::string& usbPath) const {
  const std::size_t dash = usbPath.find('-');
  fs::path folder = m_root / "devices" / "pci0000:00" / "0000:00:14.0" / ("usb" + usbPath.substr(0, dash));
  // Behind each hub its own folder: 1-2 holds 1-2.3.
  for (std::size_t dot = usbPath.find('.', dash); dot != std::string::npos; dot = usbPath.find('.', dot + 1)) {
    folder /= usbPath.substr(0, dot);
  }
  return folder / usbPath;
}

// The identity alone decides the shape: the monitor's ID gives a CDC device with the tty, any
// other ID a HID device. The caller holds the mutex, and the folder must not be there any more,
// since the rename cannot replace a filled one.
void UsbSysfsModel::PlantDevice(const std::string& usbPath, UsbIdentity identity) {
  const fs::path folder = DeviceFolder(usbPath);
  // Filled under another name and renamed, so a reader never sees half a device.
  const fs::path draft = folder.parent_path() / ("." + usbPath + ".new");
  // An earlier attempt that failed midway may have left its draft behind.
  fs::remove_all(draft);
  fs::create_directories(draft / (usbPath + ":1.0"));
  WriteLine(draft / "idVendor", Hex4(identity.vendor));
  WriteLine(draft / "idProduct", Hex4(identity.product));
  WriteLine(draft / "busnum", usbPath.substr(0, usbPath.find('-')));
  WriteLine(draft / "devpath", usbPath.substr(usbPath.find('-') + 1));
  // Names the final place and not the draft, because the links below are made after the rename.
  const fs::path interface = folder / (usbPath + ":1.0");
  const std::string number = std::to_string(major(m_ttyNumber)) + ":" + std::to_string(minor(m_ttyNumber));
  if (identity == kMonitorIdentity) {
    // CDC ACM as the kernel shows it: the tty below the communication interface, and a data
    // interface beside it.
    WriteLine(draft / (usbPath + ":1.0") / "bInterfaceClass", "02");
    fs::create_directories(draft / (usbPath + ":1.1"));
    WriteLine(draft / (usbPath + ":1.1") / "bInterfaceClass", "0a");
    const fs::path tty = draft / (usbPath + ":1.0") / "tty" / m_ttyName;
    fs::create_directories(tty);
    WriteLine(tty / "dev", number);
    // Relative to the tty's own folder, two levels up is the interface, so the link still holds
    // after the rename.
    fs::create_directory_symlink("../..", tty / "device");
  } else {
    // With the ID 1234:ABCD and the counter at 193 the name is 0003:1234:ABCD.00C1, and the node
    // below it is hidraw193.
    const std::string hid = "0003:" + Hex4(identity.vendor, true) + ":" + Hex4(identity.product, true) + "." +
                            Hex4(static_cast<std::uint16_t>(m_hidSequence), true);
    fs::create_directories(draft / (usbPath + ":1.0") / hid / "hidraw" / ("hidraw" + std::to_string(m_hidSequence)));
    WriteLine(draft / (usbPath + ":1.0") / "bInterfaceClass", "03");
  }
  // Draft and final folder share a parent, so the rename is a single step on one filesystem.
  fs::rename(draft, folder);
  if (identity == kMonitorIdentity) {
    const fs::path tty = interface / "tty" / m_ttyName;
    Link(tty, m_root / "class" / "tty" / m_ttyName);
    Link(tty, m_root / "dev" / "char" / number);
  } else {
    for (const fs::directory_entry& entry : fs::directory_iterator(interface)) {
      const fs::path hidraw = entry.path() / "hidraw";
      // The interface folder also holds plain files such as bInterfaceClass, which have no hidraw
      // folder below them.
      if (!fs::is_directory(hidraw)) continue;
      for (const fs::directory_entry& node : fs::directory_iterator(hidraw)) {
        Link(node.path(), m_root / "class" / "hidraw" / node.path().filename());
      }
    }
  }
  // Last: the tool looks for the device by this name.
  Link(folder, m_root / "bus" / "usb" / "devices" / usbPath);
}

void UsbSysfsModel::PlantMonitor() { PlantDevice(m_monitorPath, kMonitorIdentity); }

void UsbSysfsModel::PlantRuntime() {
  // With --runtime none the deadline still passes, but nothing is planted.
  if (m_runtime) PlantDevice(m_runtimePath, *m_runtime);
}

// Undoes PlantDevice in reverse, starting with the name the device is looked up by. A path with
// nothing planted is harmless, which RemoveAll relies on when the monitor and the firmware share
// one path.
void UsbSysfsModel::RemoveDevice(const std::string& usbPath) {
  std::error_code ignored;
  fs::remove(m_root / "bus" / "usb" / "devices" / usbPath, ignored);
  const fs::path folder = DeviceFolder(usbPath);
  if (!fs::exists(folder, ignored)) return;
  // The links that point into the device go with it.
  for (const fs::path& links : {m_root / "class" / "tty", m_root / "class" / "hidraw", m_root / "dev" / "char"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(links, ignored)) {
      // Resolved while the device's folder still exists; this is why the folder itself goes last.
      const fs::path target = fs::weakly_canonical(entry.path(), ignored);
      // Compares whole path components, so a link into 1-20 is not taken for one into 1-2.
      const auto [end, unused] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
      if (end == folder.end()) fs::remove(entry.path(), ignored);
    }
  }
  fs::remove_all(folder, ignored);
}

// Either device may be the one present, depending on whether the last deadline has passed, so both
// paths are cleared.
void UsbSysfsModel::RemoveAll() {
  RemoveDevice(m_monitorPath);
  RemoveDevice(m_runtimePath);
}

void UsbSysfsModel::ChipReset() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    RemoveAll();
    ++m_hidSequence;  // a new HID device each time, as the kernel counts them
    // A reset during the delay starts it over, since the new deadline replaces the old one.
    m_runtimeDue = std::chrono::steady_clock::now() + m_delay;
  }
  m_wake.notify_all();
}

// The mutex is free only during the waits, so a reset that comes while a device is being planted
// waits until it is complete and then removes it whole.
void UsbSysfsModel::Waiter() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_ending) {
    if (!m_runtimeDue) {
      m_wake.wait(lock);
      continue;
    }
    // A notification or a spurious wake goes round the loop again; the deadline is read once more
    // because a reset may have moved it while this thread was getting the mutex back.
    if (m_wake.wait_until(lock, *m_runtimeDue) == std::cv_status::timeout && m_runtimeDue &&
        std::chrono::steady_clock::now() >= *m_runtimeDue) {
      // Cleared first, so a planting that fails is printed once and not repeated.
      m_runtimeDue.reset();
      try {
        PlantRuntime();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "castorel-sim: %s\n", e.what());
      }
    }
  }
}

}  // namespace castorel::sim
